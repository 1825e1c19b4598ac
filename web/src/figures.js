// How the page writes its figures: counts with thousands separators, sizes in MB (or bytes when
// small, which tenths of a MB would show as 0.0) and ages in seconds. One locale for every
// figure, the page's own language, whatever the browser's.
const LOCALE = 'en-US';
const MB = 1e6;
const whole = new Intl.NumberFormat(LOCALE);
const tenths = new Intl.NumberFormat(LOCALE, {
  minimumFractionDigits: 1,
  maximumFractionDigits: 1,
});

export const count = (n) => whole.format(n);
export const mb = (bytes) => tenths.format(bytes / MB);

// "N of M MB", or of bytes for a small total.
export const partOf = (done, total) =>
  total < MB ? `${count(done)} of ${count(total)} bytes` : `${mb(done)} of ${mb(total)} MB`;

const WHOLE_SECONDS_FROM_MS = 10000;
export const duration = (ms) =>
  ms < WHOLE_SECONDS_FROM_MS
    ? `${tenths.format(ms / 1000)} s`
    : `${count(Math.round(ms / 1000))} s`;
