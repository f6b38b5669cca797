/* What a robot program must know about the air, as plain preprocessor lines: the C programs and the NQC
 * program include this same file, so that both firmwares run the same numbers. */
#ifndef VELLACORDE_ROBOTS_AIR_H
#define VELLACORDE_ROBOTS_AIR_H

/* Which rule a reference program follows, shown by the brick for a second at RUN. 1: a run ending in a
 * lone all-stop stopped everyone. 2: only two all-stops back to back stop everyone; a lone all-stop is half
 * a pair whose other half was lost. */
#define VC_PROGRAM_VERSION 2

/* Message byte of command 0: every robot of the alliance stopped. */
#define VC_STOP_MESSAGE 1
/* The highest command the console's inputs make; above it the HighBot's drive decodes to no drive at all. */
#define VC_HIGHEST_KNOWN_COMMAND 224

/* brickOS, 1 ms system time. Back to back packets complete 41.25 ms apart, one or two lost between two
 * make 82.5 or 123.75 ms, and pairs are at least 153.75 ms apart (a tick up to 5 ms early counts for the
 * console's 200 ms). More than 140 ms of quiet ends a run, so that no loss of two packets cuts one of the
 * console's runs in parts. Two messages at most 46 ms apart were
 * written back to back: a LEGO remote's packet is 11 bytes (50.4 ms), so even a remote repeating without a
 * break never looks back to back. */
#define VC_BRICKOS_GAP_MS 140
#define VC_BRICKOS_ADJACENT_MS 46

/* Standard firmware, FastTimer in 10 ms ticks. The program times each message within one turn of the
 * interpreter (8 ms at 4 ms a byte code), and ticks read a span to within one tick: a span reads as more
 * than (span - 8 ms) / 10 ms - 1 ticks and less than (span + 8 ms) / 10 ms + 1. More than 10 ticks of quiet
 * ends a run (a loss, 82.5 ms, reads at most 10; the next pair, 153.75 ms on, at least 14); two messages at
 * most 6 ticks apart were written back to back (41.25 ms reads at most 5, a loss at least 7). */
#define VC_NQC_GAP_TICKS 10
#define VC_NQC_ADJACENT_TICKS 6

/* Counted from the completion of the last pair taken, every output goes off after this long; the console
 * refreshes every 500 ms, so a robot rides out a lost refresh. A console killed just after writing a pair
 * leaves that pair 82.5 ms on the air: its robots are still stopped within 1.5 s of the kill. */
#define VC_DEADMAN_MS 1400
/* The same under the standard firmware, in FastTimer ticks, counted from when the second message of the
 * pair came (the program times every message as it takes it off the register). Its interpreter may be some
 * 100 ms late to see the dead-man run out and to frame a pair that came on time: shorter, so that its robots
 * too are stopped within 1.5 s of a kill, and long enough to ride out a lost refresh at 4 ms a byte code. */
#define VC_NQC_DEADMAN_TICKS 121

#endif
