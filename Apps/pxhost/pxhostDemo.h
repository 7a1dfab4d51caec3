#pragma once

// A short scripted session that shows what the reference service announces.
int runDemoCommand();
