#pragma once

#include "platform/SysFsElement.h"

#include <memory>
#include <vector>

// A node of the mirrored tree: it owns its element and its children.
class SysFsTreeElement
{
public:
    SysFsTreeElement();
    // Takes ownership of the element.
    explicit SysFsTreeElement(SysFsElement* element);
    // The element goes first, then each child in order.
    ~SysFsTreeElement();
    SysFsTreeElement(const SysFsTreeElement&) = delete;
    SysFsTreeElement& operator=(const SysFsTreeElement&) = delete;

    // Takes ownership; an element held before is deleted.
    void setElement(SysFsElement* element);
    SysFsElement* getElement() const;
    // Appends the child, taking ownership.
    void addChildtoBack(SysFsTreeElement* child);
    const std::vector<std::unique_ptr<SysFsTreeElement>>& getChildren() const;

private:
    std::vector<std::unique_ptr<SysFsTreeElement>> children;
    std::unique_ptr<SysFsElement> element;
};
