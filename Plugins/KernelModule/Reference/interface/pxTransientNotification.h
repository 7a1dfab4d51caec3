#pragma once

// A text notification that stays for a fixed time and then goes: the way the
// module tells the user of missing files, updates and reloads.
class pxTransientNotification {
public:
    // Shows the translated text; each call shows a notification of its own.
    static void show(const char* sourceText);
};
