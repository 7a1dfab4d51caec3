/*
 * Keeps set-aside sections in the order they were added; duplicate names stay separate entries.
 */
#include "IO/pxSmartReferenceStash.h"

bool pxSmartReferenceStash::isEmpty() const {
    return sections.empty();
}

void pxSmartReferenceStash::clear() {
    sections.clear();
}

void pxSmartReferenceStash::addSection(std::string name, std::string bytes) {
    sections.push_back({std::move(name), std::move(bytes)});
}
