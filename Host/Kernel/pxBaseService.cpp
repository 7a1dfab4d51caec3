/*
 * Hands the parent to QObject, whose destructor deletes its children.
 */
#include "Kernel/pxBaseService.h"

pxBaseService::pxBaseService(QObject* parent) : QObject(parent) {}

pxBaseService::~pxBaseService() = default;
