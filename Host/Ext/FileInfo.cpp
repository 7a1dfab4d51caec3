/*
 * Supplies the type descriptor of FileInfo, with Attachment's as its parent.
 */
#include "Ext/FileInfo.h"

namespace osg {

FieldContainerType& FileInfo::getClassType() {
    static FieldContainerType type("FileInfo", &Attachment::getClassType());
    return type;
}

} // namespace osg
