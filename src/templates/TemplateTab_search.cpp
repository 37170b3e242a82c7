// Search over a template tree: every item whose shown text contains the
// search text, in any case, collapsed branches included; up and down step
// through the hits, Return goes on or starts over.
#include "TemplateTab.h"

#include "TemplatesProxyModel.h"

#include <QLineEdit>
#include <QPalette>
#include <QToolButton>
#include <QTreeView>

namespace {

// Without Qt::MatchCaseSensitive the comparison ignores case; MatchRecursive takes in the
// children.
const Qt::MatchFlags kSearchFlags = Qt::MatchContains | Qt::MatchFixedString | Qt::MatchWrap | Qt::MatchRecursive;

}  // namespace

QModelIndexList TemplateTab::matcheIndexes(const QString& text) const
{
    // Every text contains the empty string, so an empty search would hit the whole tree.
    if (!proxy_ || text.isEmpty())
        return QModelIndexList();
    // The limit -1 asks for all hits. They come in tree order, a parent before its children, and
    // the stepping relies on that.
    return proxy_->match(proxy_->index(0, 0), Qt::DisplayRole, text, -1, kSearchFlags);
}

void TemplateTab::goToHit(const QModelIndex& hit)
{
    // Through currentChanged: the pending edits are saved first.
    ui->templatesTree->setCurrentIndex(hit);
    ui->templatesTree->scrollTo(hit);
}

void TemplateTab::search(const QString& text)
{
    // Starting from the tab's palette drops the colour that an earlier failed search left.
    QPalette palette = this->palette();
    ui->upSearchButton->setEnabled(false);
    ui->downSearchButton->setEnabled(false);
    if (!text.isEmpty()) {
        const QModelIndexList hits = matcheIndexes(text);
        if (hits.isEmpty()) {
            palette.setColor(QPalette::Text, QColor(QStringLiteral("#DC143C")));
        } else {
            goToHit(hits.first());
            ui->downSearchButton->setEnabled(hits.size() >= 2);
        }
    }
    ui->searchEdit->setPalette(palette);
}

void TemplateTab::searchUp()
{
    ui->downSearchButton->setEnabled(true);
    const QModelIndexList hits = matcheIndexes(ui->searchEdit->text());
    // The position is -1 when the user has meanwhile selected an item that is no hit; then there
    // is no step up.
    const int p = hits.indexOf(ui->templatesTree->currentIndex());
    if (p >= 1) {
        goToHit(hits.at(p - 1));
        if (p - 1 == 0)
            ui->upSearchButton->setEnabled(false);
    } else {
        ui->upSearchButton->setEnabled(false);
    }
}

void TemplateTab::searchDown()
{
    ui->upSearchButton->setEnabled(true);
    const QModelIndexList hits = matcheIndexes(ui->searchEdit->text());
    const int p = hits.indexOf(ui->templatesTree->currentIndex());
    // From an item that is no hit, p is -1 and the step goes to the first hit.
    if (p + 1 < hits.size()) {
        goToHit(hits.at(p + 1));
        // With three hits and p = 1 the step reaches hit 2, and 2 < 2 turns the button off.
        ui->downSearchButton->setEnabled(hits.size() >= 2 && p + 1 < hits.size() - 1);
    } else {
        ui->downSearchButton->setEnabled(false);
    }
}

void TemplateTab::searchNext()
{
    // At the last hit the search starts again from the first. After a search with a single hit
    // both buttons are off and nothing happens.
    if (ui->downSearchButton->isEnabled())
        searchDown();
    else if (ui->upSearchButton->isEnabled())
        search(ui->searchEdit->text());
}
