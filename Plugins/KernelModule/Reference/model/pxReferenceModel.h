#pragma once
// The host types the module works with, under the names it uses.
#include "Ext/ExtReference.h"
#include "Ext/FileInfo.h"
#include "Ext/FileReference.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGNode.h"
#include "OpenSG/OSGTransform3D.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/NodeUtils.h"
#include "Services/pxReferenceTypes.h"

using osg::ExtReference;
using osg::ExtReferencePtr;
using osg::FileReference;
using osg::FileReferencePtr;
using osg::NodePtr;
