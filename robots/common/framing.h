/* Turns the messages a robot hears into what each alliance was sent. Plain C99: the brick and the host
 * tests build this very file. */
#ifndef VELLACORDE_ROBOTS_FRAMING_H
#define VELLACORDE_ROBOTS_FRAMING_H

#include "air.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Times are in the brick's own clock units (ms under brickOS, 10 ms ticks under the standard firmware);
 * differences are taken modulo 2^32, so a clock that wraps does no harm. */
typedef unsigned long vc_time;

typedef struct {
  vc_time gap;      /* quiet longer than this ends a run */
  vc_time adjacent; /* two messages at most this far apart were written back to back */
  /* Whether the first two messages of a run, back to back, are taken as a pair once `adjacent` has passed
   * after the second without a third: only where `adjacent` tells the console's packets from a remote's. */
  unsigned char at_once;
} vc_clock;

typedef enum {
  VC_RUN_NONE,    /* no run has ended, or the one that ended was taken whole already */
  VC_RUN_IGNORED, /* a run that may end inside a pair: nobody's command */
  VC_RUN_PAIR,    /* one = Alliance One's message, two = Alliance Two's */
  VC_RUN_STOP     /* a run that is no pair, with two all-stops back to back in it: every robot stops */
} vc_verdict;

typedef struct {
  vc_verdict verdict;
  unsigned char one;
  unsigned char two;
  unsigned char length; /* messages in the run, at most 255 counted */
  vc_time at;           /* when its last message completed */
} vc_run;

typedef struct {
  vc_clock clock;
  unsigned char length; /* messages in the open run; 0 when none is open */
  unsigned char even;   /* whether the open run has an even number of messages */
  unsigned char clean;  /* whether every message before the last two is an all-stop */
  unsigned char previous;
  unsigned char last;
  vc_time last_at;
  vc_time spacing;       /* between the last two messages */
  unsigned char taken;   /* the open run's first two have been taken as a pair already */
  unsigned char stopped; /* two all-stops came back to back in the open run, and stopped every robot then */
} vc_framing;

void vc_framing_init(vc_framing* framing, vc_clock clock);

/* A message (1..255) heard at `now`. What the quiet before it decided is returned: the run that had ended
 * before it, or, with `at_once`, the pair the run's first two made; or, when it is the second of two
 * all-stops back to back, the stop of every robot, at once. */
vc_run vc_framing_hear(vc_framing* framing, vc_time now, unsigned char message);

/* Nothing heard at `now`: returns the run that the quiet up to now has ended, or, with `at_once`, the pair
 * that its first two make once no third has followed them back to back. */
vc_run vc_framing_quiet(vc_framing* framing, vc_time now);

#ifdef __cplusplus
}
#endif

#endif
