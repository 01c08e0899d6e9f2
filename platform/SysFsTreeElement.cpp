/*
 * Forms a tree in which unique_ptr members own the elements and child nodes, so deleting a node
 * frees everything below it.
 */
#include "platform/SysFsTreeElement.h"

SysFsTreeElement::SysFsTreeElement() = default;

SysFsTreeElement::SysFsTreeElement(SysFsElement* treeElement) : element(treeElement) {}

SysFsTreeElement::~SysFsTreeElement()
{
    element.reset();
    for (std::unique_ptr<SysFsTreeElement>& child : children)
    {
        child.reset();
    }
}

void SysFsTreeElement::setElement(SysFsElement* treeElement)
{
    element.reset(treeElement);
}

SysFsElement* SysFsTreeElement::getElement() const
{
    // The node keeps ownership: the pointer dangles once setElement() replaces the element or the
    // node is destroyed.
    return element.get();
}

void SysFsTreeElement::addChildtoBack(SysFsTreeElement* child)
{
    children.emplace_back(child);
}

const std::vector<std::unique_ptr<SysFsTreeElement>>& SysFsTreeElement::getChildren() const
{
    return children;
}
