#include "framing.h"

void vc_framing_init(vc_framing* framing, vc_clock clock) {
  framing->clock = clock;
  framing->length = 0;
  framing->even = 1;
  framing->clean = 1;
  framing->previous = 0;
  framing->last = 0;
  framing->last_at = 0;
  framing->spacing = 0;
  framing->taken = 0;
  framing->stopped = 0;
}

static vc_run no_run(void) {
  vc_run run;
  run.verdict = VC_RUN_NONE;
  run.one = 0;
  run.two = 0;
  run.length = 0;
  run.at = 0;
  return run;
}

static void reset(vc_framing* framing) {
  framing->length = 0;
  framing->even = 1;
  framing->clean = 1;
  framing->taken = 0;
  framing->stopped = 0;
}

static vc_run close_run(vc_framing* framing) {
  vc_run run;
  if (framing->taken && framing->length == 2) {
    reset(framing);
    return no_run();
  }
  run.one = 0;
  run.two = 0;
  run.length = framing->length;
  run.at = framing->last_at;
  /* The console writes a pair's halves back to back and starts every run it writes on a pair boundary; an
   * even run whose last two came back to back ends on one. A run with a lost packet inside, or with a
   * stranger's packet, has the wrong parity or a gap before its end, and is nobody's. The console's longer
   * runs are bursts of all-stops next to a pair; anything else before the last two (a remote held down, a
   * stranger's run) is nobody's either. A longer run must end in two commands that are not all-stops: a
   * burst next to a pair that lost a packet at each end would otherwise leave a stop and a command that
   * look like a pair. */
  if (framing->even && framing->spacing <= framing->clock.adjacent &&
      (framing->length == 2 ||
       (framing->clean && framing->previous != VC_STOP_MESSAGE && framing->last != VC_STOP_MESSAGE))) {
    run.verdict = VC_RUN_PAIR;
    run.one = framing->previous;
    run.two = framing->last;
  } else {
    /* A run with two all-stops back to back in it has stopped every robot already, as they came. */
    run.verdict = framing->stopped ? VC_RUN_NONE : VC_RUN_IGNORED;
  }
  reset(framing);
  return run;
}

/* Quiet, then two messages back to back, and no third right behind them: those two are a pair. The console
 * opens every run on a pair boundary and keeps what it writes in one go apart from what it wrote before by a
 * quiet spell, so two back to back at the front of a run were written in one go: the halves of a pair, or
 * two all-stops of a burst, a stop for everyone whichever alliance each was written for. A third right
 * behind them (a burst, or a remote's packet just before a pair) leaves the run to be judged whole when it
 * ends; so does anything that follows later in the run. */
static int takes_at_once(const vc_framing* framing, vc_time now) {
  return framing->clock.at_once && framing->length == 2 && !framing->taken &&
         framing->spacing <= framing->clock.adjacent &&
         (vc_time)(now - framing->last_at) > framing->clock.adjacent;
}

vc_run vc_framing_quiet(vc_framing* framing, vc_time now) {
  vc_run run;
  if (framing->length == 0) return no_run();
  if ((vc_time)(now - framing->last_at) > framing->clock.gap) return close_run(framing);
  if (!takes_at_once(framing, now)) return no_run();
  framing->taken = 1;
  run.verdict = VC_RUN_PAIR;
  run.one = framing->previous;
  run.two = framing->last;
  run.length = 2;
  run.at = framing->last_at;
  return run;
}

vc_run vc_framing_hear(vc_framing* framing, vc_time now, unsigned char message) {
  /* Whatever the quiet up to this message decided comes first: a run it ended, or a pair it took. */
  vc_run before = vc_framing_quiet(framing, now);
  if (framing->length == 0) {
    /* The first of a run has no partner before it: never back to back. */
    framing->spacing = framing->clock.adjacent + 1;
  } else {
    framing->spacing = (vc_time)(now - framing->last_at);
  }
  if (framing->length >= 2 && framing->previous != VC_STOP_MESSAGE) framing->clean = 0;
  /* The console writes every stop meant for everyone as at least two all-stops back to back, and never two
   * all-stops back to back for anything else: a burst that lost packets still has two together, and a stop
   * is never wrong, so it is taken as soon as they are heard, whatever the rest of the run. A lone all-stop
   * may be the half of a pair whose other half was lost, Alliance Two at rest behind a lost command of
   * Alliance One's: it is nobody's, as any lone message is. */
  const int stops = message == VC_STOP_MESSAGE && framing->last == VC_STOP_MESSAGE && framing->length > 0 &&
                    framing->spacing <= framing->clock.adjacent && !framing->stopped &&
                    before.verdict == VC_RUN_NONE;
  framing->previous = framing->last;
  framing->last = message;
  framing->last_at = now;
  framing->even = (unsigned char)!framing->even;
  if (framing->length < 255) ++framing->length;
  if (!stops) return before;
  framing->stopped = 1;
  /* Two at the front of a run are not taken again as a pair. */
  if (framing->length == 2) framing->taken = 1;
  before.verdict = VC_RUN_STOP;
  before.length = framing->length;
  before.at = now;
  return before;
}
