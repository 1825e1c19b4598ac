// What the page draws: bars, switch positions, stick positions, button lamps, time plots.
// Each view builds its elements once and afterwards only changes text, widths and classes.
// Every shown value carries data-field="<column name>", the column of the CSV it matches.
import uPlot from 'uplot';

// Values within 0 to 1200 are the transmitter's standard range, the one that the SBUS scaling
// maps onto the whole SBUS range; a bar is full at its top and shows larger values as full.
export const VALUE_RANGE = 1200;
const percent = (value) => `${(100 * Math.min(value, VALUE_RANGE)) / VALUE_RANGE}%`;
const fraction = (value) => Math.min(value, VALUE_RANGE) / VALUE_RANGE;

function element(tag, className, parent, text) {
  const node = document.createElement(tag);
  if (className) {
    node.className = className;
  }
  if (text !== undefined) {
    node.textContent = text;
  }
  parent?.appendChild(node);
  return node;
}

// A value that no frame has set, or that the last frame did not carry.
export const ABSENT = '-';

export class Bars {
  constructor(parent, fields, labels = fields) {
    this.rows = fields.map((field, k) => {
      const row = element('div', 'bar-row absent', parent);
      element('span', 'bar-label', row, labels[k]);
      const track = element('span', 'bar-track', row);
      const fill = element('span', 'bar-fill', track);
      const value = element('span', 'bar-value', row, ABSENT);
      value.dataset.field = field;
      return { row, fill, value, last: -1 };
    });
  }

  update(values, present) {
    this.rows.forEach((row, k) => {
      const v = present ? values[k] : -1;
      if (v !== row.last) {
        row.last = v;
        row.row.classList.toggle('absent', !present);
        row.fill.style.transform = `scaleX(${present ? fraction(v) : 0})`;
        row.value.textContent = present ? String(v) : ABSENT;
      }
    });
  }
}

// A switch of two or three positions: the position lit (and ringed), the raw value beside.
export class Switches {
  constructor(parent, fields, labels) {
    this.items = fields.map((field, k) => {
      const item = element('div', 'switch absent', parent);
      element('span', 'switch-label', item, labels[k]);
      const cells = [0, 1, 2].map((p) => element('span', 'switch-cell', item, String(p)));
      const value = element('span', 'switch-value', item, ABSENT);
      value.dataset.field = field;
      return { item, cells, value };
    });
  }

  update(values, present) {
    this.items.forEach((item, k) => {
      item.item.classList.toggle('absent', !present);
      item.cells.forEach((cell, p) => cell.classList.toggle('on', present && values[k] === p));
      item.value.textContent = present ? String(values[k]) : ABSENT;
    });
  }
}

// Two values as the position of a dot in a square, as a stick moves; no dot without values.
export class Stick {
  constructor(parent, label) {
    const box = element('div', 'stick', parent);
    this.dot = element('span', 'stick-dot', box);
    this.dot.hidden = true;
    element('span', 'stick-label', box, label);
  }

  update(x, y, present) {
    this.dot.hidden = !present;
    this.dot.style.left = percent(x);
    this.dot.style.bottom = percent(y);
  }
}

// The bits of one value as lamps, each ringed when set, and the set bits as text.
export class Lamps {
  constructor(parent, field, count) {
    const row = element('div', 'lamp-row', parent);
    this.lamps = Array.from({ length: count }, (_, bit) => {
      const lamp = element('span', 'lamp', row, String(bit));
      lamp.title = `button bit ${bit}`;
      return lamp;
    });
    this.text = element('span', 'lamp-text', parent, '');
    this.value = element('span', 'lamp-value', parent, ABSENT);
    this.value.dataset.field = field;
  }

  update(bits, present) {
    const on = [];
    this.lamps.forEach((lamp, bit) => {
      const set = present && ((bits >> bit) & 1) === 1;
      lamp.classList.toggle('on', set);
      if (set) {
        on.push(bit);
      }
    });
    this.text.textContent = present ? `bits set: ${on.length ? on.join(' ') : 'none'}` : '';
    this.value.textContent = present ? String(bits) : ABSENT;
    this.value.parentElement.classList.toggle('absent', !present);
  }
}

// A mark on panels whose values are old: a label in each heading, visible and read with it, and
// their bars, dots and plots drawn faint or hatched.
export class StaleMarks {
  constructor(panels) {
    this.panels = panels;
    this.marks = panels.map((panel) => element('span', 'stale-mark', panel.querySelector('h2')));
    this.text = undefined;
    this.show(null);
  }

  // `text` says how old the values are; null for values that are fresh, or none at all.
  show(text) {
    if (text === this.text) {
      return;
    }
    this.text = text;
    this.panels.forEach((panel) => panel.classList.toggle('stale', text !== null));
    this.marks.forEach((mark) => {
      mark.hidden = text === null;
      mark.textContent = text === null ? '' : ` ${text}`;
    });
  }
}

const PLOT_COLOURS = [
  '#e6194b',
  '#3cb44b',
  '#4363d8',
  '#f58231',
  '#911eb4',
  '#42d4f4',
  '#f032e6',
  '#9a6324',
  '#800000',
  '#469990',
  '#000075',
  '#808000',
  '#bfef45',
  '#fabed4',
  '#a9a9a9',
  '#000000',
];

const PLOT_HEIGHT = 240;

// A time plot of 16 channels over the last `windowSeconds`, scrolling as samples come, as wide
// as its place on the page. Its legend names every channel and, under the pointer, its value.
export class ChannelPlot {
  constructor(parent, title, windowSeconds = 10) {
    this.windowSeconds = windowSeconds;
    this.times = [];
    this.series = Array.from({ length: 16 }, () => []);
    this.plot = new uPlot(
      {
        title,
        width: Math.max(320, parent.clientWidth || 600),
        height: PLOT_HEIGHT,
        scales: {
          x: { time: false },
          y: { range: (u, min, max) => [0, Math.max(VALUE_RANGE, max ?? 0)] },
        },
        axes: [{ label: 'time (s)' }, { label: 'value (bars full at 1200)' }],
        legend: { show: true, live: true },
        cursor: { drag: { x: false, y: false }, points: { show: false } },
        series: [
          { label: 'time (s)' },
          ...PLOT_COLOURS.map((stroke, k) => ({
            label: `ch ${k}`,
            stroke,
            width: 1,
            points: { show: false },
            spanGaps: false, // a gap in the data stays a gap in the line
          })),
        ],
      },
      [this.times, ...this.series],
      parent,
    );
    new ResizeObserver(() => {
      const width = Math.max(320, Math.floor(parent.clientWidth));
      if (width !== this.plot.width) {
        this.plot.setSize({ width, height: PLOT_HEIGHT });
      }
    }).observe(parent);
  }

  add(seconds, values) {
    this.times.push(seconds);
    this.series.forEach((s, k) => s.push(values[k]));
    const oldest = seconds - this.windowSeconds;
    let drop = 0;
    while (drop < this.times.length && this.times[drop] < oldest) {
      ++drop;
    }
    if (drop > 0) {
      this.times.splice(0, drop);
      this.series.forEach((s) => s.splice(0, drop));
    }
  }

  // No data from the last sample to the next: the lines break there.
  gap(seconds) {
    this.times.push(seconds);
    this.series.forEach((s) => s.push(null));
  }

  // How many breaks the lines have now.
  gaps() {
    return this.series[0].filter((v) => v === null).length;
  }

  draw() {
    this.plot.setData([this.times, ...this.series]);
  }

  clear() {
    this.times.length = 0;
    this.series.forEach((s) => (s.length = 0));
    this.draw();
  }

  // The last time plotted, for a check that the plot advances.
  lastTime() {
    return this.times.length ? this.times[this.times.length - 1] : null;
  }
}

export function hex(bytes) {
  return Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
}
