#pragma once

// Shows the host's task progress on the standard error stream: as a bar that
// redraws itself in place on a terminal, as one plain line per change
// otherwise (logs, pipes, CI).
void installProgressView();
