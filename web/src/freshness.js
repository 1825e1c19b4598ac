// Whether a live source's frames are arriving: its last frame is stale once older than three
// upload periods, or than a second while the page does not know the period (a transmitter that
// was streaming before the page connected).
const PERIODS_TO_STALE = 3;
const UNKNOWN_PERIOD_STALE_MS = 1000;
// Bytes come in chunks (a serial read, an event of orvex serve), and a busy page reads them
// late: a gap shorter than this is delivery, not an outage, however short the period.
const DELIVERY_SLACK_MS = 100;

export class Freshness {
  constructor() {
    this.reset();
  }

  // A new source: no frame yet, its period unknown.
  reset() {
    this.forgetFrames();
    this.periodMs = null;
  }

  // The period that the page asked the transmitter for.
  setPeriod(ms) {
    this.periodMs = ms;
  }

  // The same source, its values cleared: no frame yet, the period kept.
  forgetFrames() {
    this.lastFrameAt = null;
  }

  frameArrived(now) {
    this.lastFrameAt = now;
  }

  staleAfterMs() {
    return this.periodMs === null
      ? UNKNOWN_PERIOD_STALE_MS
      : Math.max(PERIODS_TO_STALE * this.periodMs, DELIVERY_SLACK_MS);
  }

  // Milliseconds since the last frame, or null before the first.
  age(now) {
    return this.lastFrameAt === null ? null : now - this.lastFrameAt;
  }

  arriving(now) {
    const age = this.age(now);
    return age !== null && age <= this.staleAfterMs();
  }

  stale(now) {
    const age = this.age(now);
    return age !== null && age > this.staleAfterMs();
  }
}
