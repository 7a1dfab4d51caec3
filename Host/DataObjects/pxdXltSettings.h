#pragma once

// The host's import settings for one file.
class pxdXltSettings {
public:
    // What becomes of the smart references inside imported content.
    enum SmartReferenceBehavior {
        KeepSmartReferences = 0,   // keep them as references to their files
        LoadSmartReferences = 1,   // keep them and load their content
        UnloadSmartReferences = 2, // keep them, content not loaded
        EmbedSmartReferences = 3,  // take their content in and drop the link to the file
    };

    pxdXltSettings() = default;
    explicit pxdXltSettings(SmartReferenceBehavior behavior) : behavior(behavior) {}

    SmartReferenceBehavior getSmartReferenceBehavior() const { return behavior; }
    void setSmartReferenceBehavior(SmartReferenceBehavior value) { behavior = value; }

private:
    SmartReferenceBehavior behavior = KeepSmartReferences;
};
