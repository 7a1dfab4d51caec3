#pragma once

// A scripted session on a temporary folder: smart references are created,
// saved, edited, unloaded, loaded, shared and converted, with undo and redo;
// every step prints the references and every signal of the reference service.
// It goes on with the sample project (see runProjectStory).
int runDemoCommand();
