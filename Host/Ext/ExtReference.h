#pragma once
#include "Ext/FileReference.h"
#include "OpenSG/OSGTransform3D.h"

namespace osg {

class ExtReference;
using ExtReferencePtr = FCPtr<ExtReference>;

class ExtReferenceBase {
public:
    static constexpr BitVector SourceFileFieldMask = BitVector(1) << 10;
    static constexpr BitVector SmartFileFieldMask = BitVector(1) << 11;
    static constexpr BitVector StateFieldMask = BitVector(1) << 12;

    static ExtReferencePtr create();
};

// The core of a reference node: a transform with a source and a smart file.
class ExtReference : public Transform3D, public ExtReferenceBase {
    OSG_CONTAINER_TYPE(ExtReference)
public:
    using ExtReferenceBase::create;
    using Callback = std::function<void(const ExtReferencePtr&)>;
    // The reference pool is kept current through these: add when a core comes
    // into existence, remove when it is destroyed (fields still readable),
    // update after an edit of a core.
    static void setAddToPoolCallback(Callback cb);
    static void setRemoveFromPoolCallback(Callback cb);
    static void setUpdateInPoolCallback(Callback cb);

    FileReferencePtr getSourceFile() const { return _sourceFile; }
    void setSourceFile(const FileReferencePtr& f) { replace(_sourceFile, f); }
    FileReferencePtr getSmartFile() const { return _smartFile; }
    void setSmartFile(const FileReferencePtr& f) { replace(_smartFile, f); }
    UInt32 getState() const { return _state; }
    void setState(UInt32 v) { _state = v; }

    void changed(BitVector whichField, UInt32 origin) override;

protected:
    friend class ExtReferenceBase;
    ExtReference() = default;
    ~ExtReference() override;
    void onDestroy() override;

private:
    void replace(FileReferencePtr& field, const FileReferencePtr& value);
    FileReferencePtr _sourceFile;
    FileReferencePtr _smartFile;
    UInt32 _state = 0;
};

} // namespace osg
