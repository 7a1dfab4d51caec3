#pragma once
#include <QByteArray>
#include <string>

#include "OpenSG/OSGNode.h"

// The meshes of the sample car, so that it looks like a car in a 3D view:
// x points forward, y up, z to the car's left; one unit is one metre.
enum class pxhostSamplePart { Body, Dashboard, Wheel };

// Adds the part below parent: a group named name holding one geometry node
// (flat-shaded triangles with normals and a coloured material).
void pxhostAddSampleMesh(const osg::NodePtr& parent, const std::string& name, pxhostSamplePart part);

// Moves the index-th wheel reference (front left, front right, rear left,
// rear right) to its place at the car's corners.
void pxhostPlaceSampleWheel(const osg::NodePtr& wheelReference, int index);

// The engine block as the text of an OBJ file.
QByteArray pxhostSampleEngineObj();
