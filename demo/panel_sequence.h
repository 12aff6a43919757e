// The demonstration's panel sequence, run by epd_demo and by any program
// that links a Raspberry Pi build of the driver (examples/panel_sequence
// runs it over the wiringPi build and over the lgpio build).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Every way the driver puts a picture on the panel, each segment configured
// afresh and ended with deep sleep and a pause: white (full refresh);
// picture 1 (full refresh), 2000 + 1000 ms; picture 2 (fast refresh),
// 2000 + 1000 ms; the base picture and six clock frames 10:00 to 10:05
// (partial refresh), 2000 ms; white, 2000 ms.
//
// After each segment's deep sleep it asks EPD_GPIO_Check(program) whether
// the panel link still works, and stops there, returning 1, when it does
// not: the transport has said why and sends nothing more, so running on
// would only go through the motions. Returns 0 when every segment ran.
int Demo_Panel_Sequence(const char *program);

// One white segment: full-refresh configuration, white screen, deep sleep,
// the link check as above, 2000 ms. Returns 0, or 1 when the link failed.
int Demo_White_Segment(const char *program);

#ifdef __cplusplus
}
#endif
