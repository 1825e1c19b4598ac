// What the page draws of the values: bars, switch positions, stick positions, button lamps, and
// the marks of old values (the time plots are plot.js). Each view builds its elements once and
// afterwards only changes text, widths and classes. Every shown value carries
// data-field="<column name>", the column of the CSV it matches.

// Values within 0 to 1200 are the transmitter's standard range, the one that the SBUS scaling
// maps onto the whole SBUS range; a bar is full at its top and shows larger values as full.
export const VALUE_RANGE = 1200;
const percent = (value) => `${(100 * Math.min(value, VALUE_RANGE)) / VALUE_RANGE}%`;
const fraction = (value) => Math.min(value, VALUE_RANGE) / VALUE_RANGE;

export function element(tag, className, parent, text) {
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

// A switch of three positions, 0 to 2: the position lit (and ringed), and the raw value beside
// as "position N", which is what a screen reader reads; the cells are for the eye alone.
export const SWITCH_POSITIONS = 3;

export class Switches {
  constructor(parent, fields, labels) {
    this.items = fields.map((field, k) => {
      const item = element('div', 'switch absent', parent);
      element('span', 'switch-label', item, labels[k]);
      const row = element('span', 'switch-cells', item);
      row.setAttribute('aria-hidden', 'true');
      const cells = Array.from({ length: SWITCH_POSITIONS }, (_, p) =>
        element('span', 'switch-cell', row, String(p)),
      );
      const said = element('span', 'switch-value', item);
      element('span', 'visually-hidden', said, 'position ');
      const value = element('span', null, said, ABSENT);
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

// The bits of one value as a row of lamps, bit 0 first, each ringed when set; under it the set
// bits as text, which is what a screen reader reads, and apart from both the raw value.
export class Lamps {
  constructor(parent, field, count) {
    const row = element('div', 'lamp-row', parent);
    row.style.setProperty('--lamps', count);
    row.setAttribute('aria-hidden', 'true');
    this.lamps = Array.from({ length: count }, (_, bit) =>
      element('span', 'lamp', row, String(bit)),
    );
    this.text = element('p', 'lamp-text', parent, '');
    const raw = element('p', 'lamp-raw', parent, 'raw value ');
    this.value = element('span', 'lamp-value', raw, ABSENT);
    this.value.dataset.field = field;
    this.hex = element('span', 'lamp-hex', raw, '');
    this.digits = Math.ceil(count / 4);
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
    this.hex.textContent = present
      ? ` (0x${bits.toString(16).toUpperCase().padStart(this.digits, '0')})`
      : '';
    this.value.closest('.lamps').classList.toggle('absent', !present);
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

export function hex(bytes) {
  return Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
}
