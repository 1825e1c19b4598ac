// The time plots of the SBUS channels, drawn by uPlot: one line a channel over the last seconds,
// broken where no frames came; a legend whose channels are buttons, so that a keyboard reaches
// them as a pointer does; a pause; a picture of the plots as drawn; and the latest values as a
// table, the plots' text alternative.
import uPlot from 'uplot';
import { VALUE_RANGE, element } from './views.js';

const PLOT_HEIGHT = 240;
const MIN_WIDTH = 320;
// ch 0 to ch 15; in a dark scheme the darkest are lightened, so that they show on its ground.
const COLOURS = [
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
const DARK_COLOURS = {
  '#4363d8': '#7c96ff',
  '#911eb4': '#c76ee6',
  '#9a6324': '#d9a066',
  '#800000': '#ff7f7f',
  '#469990': '#6cc9c0',
  '#000075': '#9c9cff',
  '#808000': '#c2c24d',
  '#000000': '#ffffff',
};

const darkScheme = matchMedia('(prefers-color-scheme: dark)');
// The page's colours (app.css), read again when the scheme changes; the plots then redraw.
const readPalette = () => {
  const style = getComputedStyle(document.body);
  const colour = (name) => style.getPropertyValue(name).trim();
  return {
    text: colour('--fg'),
    grid: colour('--line'),
    ground: colour('--surface'),
    channels: COLOURS.map((c) => (darkScheme.matches && DARK_COLOURS[c]) || c),
  };
};
let palette = null;
const plots = new Set();
// uPlot colours a legend's markers once, when it builds them.
darkScheme.addEventListener('change', () => {
  palette = readPalette();
  plots.forEach((p) => {
    const markers = [...p.plot.root.querySelectorAll('.u-series .u-marker')].slice(1); // not time
    markers.forEach((marker, k) => (marker.style.borderColor = palette.channels[k]));
    p.plot.redraw(false);
  });
});
const colours = () => (palette ??= readPalette());

const axis = (label) => ({
  label,
  stroke: () => colours().text,
  grid: { stroke: () => colours().grid },
  ticks: { stroke: () => colours().grid },
});

// A legend entry that a keyboard reaches: uPlot shows or hides the line on a click of its label,
// and a button's Enter or Space is a click.
function legendButton(text) {
  const button = element('button', 'legend-button', null, text);
  button.type = 'button';
  button.setAttribute('aria-pressed', 'true');
  return button;
}

export class ChannelPlot {
  constructor(parent, title, channels, windowSeconds = 10) {
    this.title = title;
    this.windowSeconds = windowSeconds;
    this.times = [];
    this.series = Array.from({ length: channels }, () => []);
    this.paused = false;
    this.buttons = this.series.map((_, k) => legendButton(`ch ${k}`));
    this.plot = new uPlot(
      {
        title,
        width: Math.max(MIN_WIDTH, parent.clientWidth || 600),
        height: PLOT_HEIGHT,
        scales: {
          // The data's own span; none while empty, when the axis shows its window from 0.
          x: {
            time: false,
            range: (u, min, max) =>
              min === null ? [0, windowSeconds] : [min, max > min ? max : min + 1],
          },
          y: { range: (u, min, max) => [0, Math.max(VALUE_RANGE, max ?? 0)] },
        },
        axes: [axis('time (s)'), axis('raw value')],
        legend: { show: true, live: true },
        cursor: { drag: { x: false, y: false }, points: { show: false } },
        series: [
          { label: 'time (s)' },
          ...this.buttons.map((label, k) => ({
            label,
            stroke: () => colours().channels[k],
            width: 1,
            points: { show: false },
            spanGaps: false, // a gap in the data stays a gap in the line
          })),
        ],
        hooks: {
          setSeries: [
            (u, k) =>
              k > 0 && this.buttons[k - 1].setAttribute('aria-pressed', String(u.series[k].show)),
          ],
        },
      },
      [this.times, ...this.series],
      parent,
    );
    this.plot.ctx.canvas.setAttribute('role', 'img');
    this.plot.ctx.canvas.setAttribute(
      'aria-label',
      `${title}: ${channels} channels over the last ${windowSeconds} s; the table of latest values gives them as text`,
    );
    plots.add(this);
    new ResizeObserver(() => {
      const width = Math.max(MIN_WIDTH, Math.floor(parent.clientWidth));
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
    if (!this.paused) {
      this.plot.setData([this.times, ...this.series]);
    }
  }

  // Paused, the plot holds a copy of what it showed while samples go on into its arrays, which
  // uPlot would otherwise read under the pointer.
  setPaused(paused) {
    this.paused = paused;
    if (paused) {
      this.plot.setData([this.times.slice(), ...this.series.map((s) => s.slice())]);
    } else {
      this.draw();
    }
  }

  // Empty, its time axis from 0 again (the x range above).
  clear() {
    this.times.length = 0;
    this.series.forEach((s) => (s.length = 0));
    this.plot.setData([this.times, ...this.series]);
  }

  // The last time drawn, for a check that the plot advances.
  lastTime() {
    const times = this.plot.data[0];
    return times.length ? times[times.length - 1] : null;
  }

  // The time axis shown, as [from, to] seconds.
  timeAxis() {
    return [this.plot.scales.x.min, this.plot.scales.x.max];
  }
}

const PICTURE_LINE = 24; // CSS pixels for a title or the key under a plot
const KEY_SWATCH = 12;
const KEY_ENTRY = 56;

// The plots as drawn, one under the other, each with its title above and a key of its channels'
// colours under it, as one PNG.
export function plotsPicture(list) {
  const ratio = devicePixelRatio || 1;
  const canvases = list.map((p) => p.plot.ctx.canvas);
  const line = PICTURE_LINE * ratio;
  const picture = document.createElement('canvas');
  picture.width = Math.max(...canvases.map((c) => c.width));
  picture.height = canvases.reduce((sum, c) => sum + c.height + 2 * line, 0);
  const ctx = picture.getContext('2d');
  const { text, ground, channels } = colours();
  ctx.fillStyle = ground;
  ctx.fillRect(0, 0, picture.width, picture.height);
  ctx.textBaseline = 'middle';
  let y = 0;
  list.forEach((p, n) => {
    ctx.fillStyle = text;
    ctx.font = `bold ${14 * ratio}px sans-serif`;
    ctx.fillText(p.title, 8 * ratio, y + line / 2);
    y += line;
    ctx.drawImage(canvases[n], 0, y);
    y += canvases[n].height;
    ctx.font = `${11 * ratio}px sans-serif`;
    p.series.forEach((_, k) => {
      const x = (8 + k * KEY_ENTRY) * ratio;
      ctx.fillStyle = channels[k];
      ctx.fillRect(x, y + (line - KEY_SWATCH * ratio) / 2, KEY_SWATCH * ratio, KEY_SWATCH * ratio);
      ctx.fillStyle = text;
      ctx.fillText(`ch ${k}`, x + (KEY_SWATCH + 3) * ratio, y + line / 2);
    });
    y += line;
  });
  return new Promise((resolve) => picture.toBlob(resolve, 'image/png'));
}

// The latest value of each channel of each set, a row a channel, as text.
export class LatestValues {
  constructor(table, sets, channels) {
    const head = table.createTHead().insertRow();
    for (const name of ['channel', ...sets]) {
      const cell = element('th', null, head, name);
      cell.scope = 'col';
    }
    const body = table.createTBody();
    this.cells = Array.from({ length: channels }, (_, k) => {
      const row = body.insertRow();
      const name = element('th', null, row, `ch ${k}`);
      name.scope = 'row';
      return sets.map(() => row.insertCell());
    });
  }

  // values[set][channel], or absent ones shown as `absent`.
  update(values, present, absent) {
    this.cells.forEach((row, k) =>
      row.forEach((cell, set) => {
        const text = present ? String(values[set][k]) : absent;
        if (cell.textContent !== text) {
          cell.textContent = text;
        }
      }),
    );
  }
}
