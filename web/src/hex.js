// Hex text as bytes: pairs of hex digits, with spaces, commas, colons or 0x prefixes between
// bytes allowed. Throws an Error naming what is wrong.
export function parseHex(text) {
  const tokens = text
    .trim()
    .split(/[\s,:;]+/)
    .filter((t) => t.length > 0)
    .map((t) => t.replace(/^0x/i, ''));
  const digits = tokens
    .map((t) => (t.length % 2 === 1 && tokens.length > 1 ? `0${t}` : t))
    .join('');
  if (digits.length === 0) {
    throw new Error('no bytes: paste the report as hex');
  }
  const bad = digits.match(/[^0-9a-fA-F]/);
  if (bad) {
    throw new Error(`"${bad[0]}" is not a hex digit`);
  }
  if (digits.length % 2 === 1) {
    throw new Error('an odd number of hex digits: each byte needs two');
  }
  const bytes = new Uint8Array(digits.length / 2);
  for (let k = 0; k < bytes.length; ++k) {
    bytes[k] = parseInt(digits.slice(2 * k, 2 * k + 2), 16);
  }
  return bytes;
}
