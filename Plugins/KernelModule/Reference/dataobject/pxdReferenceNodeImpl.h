#pragma once
#include "pxdReferenceNode.h"

// The module's implementation of the host's reference node data object.
// Its operations are not built yet: until they are, the host's forwarding
// answers every call with its neutral value.
class pxdReferenceNodeImpl : public pxdReferenceNode {
    Q_OBJECT
public:
    pxdReferenceNodeImpl() = default;
};
