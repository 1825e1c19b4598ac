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

export class Bars {
  constructor(parent, fields, labels = fields) {
    this.rows = fields.map((field, k) => {
      const row = element('div', 'bar-row', parent);
      element('span', 'bar-label', row, labels[k]);
      const track = element('span', 'bar-track', row);
      const fill = element('span', 'bar-fill', track);
      const value = element('output', 'bar-value', row, '0');
      value.dataset.field = field;
      return { fill, value, last: -1 };
    });
  }

  update(values) {
    this.rows.forEach((row, k) => {
      const v = values[k];
      if (v !== row.last) {
        row.last = v;
        row.fill.style.transform = `scaleX(${fraction(v)})`;
        row.value.textContent = String(v);
      }
    });
  }
}

// A switch of two or three positions: the position lit, the raw value beside.
export class Switches {
  constructor(parent, fields, labels) {
    this.items = fields.map((field, k) => {
      const item = element('div', 'switch', parent);
      element('span', 'switch-label', item, labels[k]);
      const cells = [0, 1, 2].map((p) => element('span', 'switch-cell', item, String(p)));
      const value = element('output', 'switch-value', item, '0');
      value.dataset.field = field;
      return { cells, value };
    });
  }

  update(values) {
    this.items.forEach((item, k) => {
      item.cells.forEach((cell, p) => cell.classList.toggle('on', values[k] === p));
      item.value.textContent = String(values[k]);
    });
  }
}

// Two values as the position of a dot in a square, as a stick moves.
export class Stick {
  constructor(parent, label) {
    const box = element('div', 'stick', parent);
    this.dot = element('span', 'stick-dot', box);
    element('span', 'stick-label', box, label);
  }

  update(x, y) {
    this.dot.style.left = percent(x);
    this.dot.style.bottom = percent(y);
  }
}

export class Lamps {
  constructor(parent, field, count) {
    this.lamps = Array.from({ length: count }, (_, bit) => {
      const lamp = element('span', 'lamp', parent, String(bit));
      lamp.title = `button bit ${bit}`;
      return lamp;
    });
    this.value = element('output', 'lamp-value', parent, '0');
    this.value.dataset.field = field;
  }

  update(bits) {
    this.lamps.forEach((lamp, bit) => lamp.classList.toggle('on', ((bits >> bit) & 1) === 1));
    this.value.textContent = String(bits);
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

// A time plot of 16 channels over the last `windowSeconds`, scrolling as samples come.
export class ChannelPlot {
  constructor(parent, title, windowSeconds = 10) {
    this.windowSeconds = windowSeconds;
    this.times = [];
    this.series = Array.from({ length: 16 }, () => []);
    const width = Math.max(320, parent.clientWidth || 600);
    this.plot = new uPlot(
      {
        title,
        width,
        height: 220,
        scales: { x: { time: false }, y: { range: [0, VALUE_RANGE] } },
        axes: [{ label: 's' }, {}],
        legend: { show: false },
        cursor: { show: false },
        series: [
          {},
          ...PLOT_COLOURS.map((stroke, k) => ({
            label: `ch ${k}`,
            stroke,
            width: 1,
            points: { show: false },
          })),
        ],
      },
      [this.times, ...this.series],
      parent,
    );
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
