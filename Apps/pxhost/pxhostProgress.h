#pragma once

// Shows the host's task progress on the standard error stream: with
// --verbose as one plain line per change; otherwise as a bar that redraws
// itself in place and is erased at the end, on a terminal only (logs, pipes
// and CI get no progress).
void installProgressView();
