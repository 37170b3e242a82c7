// The search row above the tree.
#include "TemplateTab.h"

// not built yet: the search over the tree's names.
void TemplateTab::search(const QString&) {}

// not built yet: the previous hit of the search.
void TemplateTab::searchUp() {}

// not built yet: the next hit of the search.
void TemplateTab::searchDown() {}

// not built yet: Return in the search edit.
void TemplateTab::searchNext() {}
