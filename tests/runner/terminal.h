// The runner's pseudo-terminal, and the input that it types ahead on one in its default (cooked)
// mode before the command starts: Launch::terminal and Launch::input of runner.h. What fails
// throws SetupError (setup_error.h).

#ifndef CASE_REPORT_TERMINAL_H
#define CASE_REPORT_TERMINAL_H

#include <string>

#include "descriptors.h"
#include "runner.h"

namespace case_report_test::runner_parts {

// Opens a new pseudo-terminal, raw (bytes pass as written) or in its default mode, into `primary`
// and `secondary`; neither side is inherited through exec.
void openTerminal(TerminalMode mode, Fd& primary, Fd& secondary);

// Throws SetupError, saying why, where Launch::input cannot be typed ahead as it is (the caller
// asks only where there is input to type): on a raw terminal at all; more than the 4095 bytes that
// the runner types ahead, naming both sizes; a control character but tab and line feed, or 0x7f,
// naming it, which a cooked terminal acts on or echoes otherwise than as typed. Looks at the
// launch alone.
void refuseTypedAhead(const Launch& launch);

// Types `text`, which refuseTypedAhead let through, into the cooked terminal whose primary side is
// `primary`, and reads back its echo, so that only the command's output is left to read there.
// Throws SetupError, saying what came back, unless the echo, each line feed as CR LF, is back
// within hangLimit.
void typeAhead(int primary, const std::string& text);

}  // namespace case_report_test::runner_parts

#endif
