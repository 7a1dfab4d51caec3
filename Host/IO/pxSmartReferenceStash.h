#pragma once
#include <string>
#include <utility>
#include <vector>

// Project data that the loader set aside because it does not interpret it
// (sections written by a newer host), kept so that saving the project again
// writes it back byte for byte. A copyable value.
class pxSmartReferenceStash {
public:
    struct Section {
        std::string name;
        std::string bytes;
        bool operator==(const Section& other) const { return name == other.name && bytes == other.bytes; }
    };

    bool isEmpty() const;
    void clear();

    // Sections in file order.
    const std::vector<Section>& getSections() const { return sections; }
    void addSection(std::string name, std::string bytes);

    bool operator==(const pxSmartReferenceStash& other) const { return sections == other.sections; }
    bool operator!=(const pxSmartReferenceStash& other) const { return !(*this == other); }

private:
    std::vector<Section> sections;
};
