#pragma once
// The host types the module works with, under the names it uses.
#include "ExtReference.h"
#include "FileInfo.h"
#include "FileReference.h"
#include "NodeUtils.h"
#include "OSGGroup.h"
#include "OSGNode.h"
#include "OSGTransform3D.h"
#include "OSGTraverse.h"
#include "pxReferenceTypes.h"

using osg::ExtReference;
using osg::ExtReferencePtr;
using osg::FileReference;
using osg::FileReferencePtr;
using osg::NodePtr;
