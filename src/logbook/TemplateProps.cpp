/*
 * Turns a record's html into template properties and caches them by record address. The html is
 * stored with each entry and compared on every lookup, so an edited record, or another one at a
 * reused address, is parsed anew.
 */
#include "TemplateProps.h"

#include <HtmlParser.h>

TemplateProps TemplatePropsCache::parse(const QByteArray& html)
{
    TemplateProps p;
    if (html.isEmpty())
        return p;
    p.hasHtml = true;
    const HtmlParser parser(html);
    p.openWshift = parser.isExistTemplateProperty("open_wshift");
    p.closeWshift = parser.isExistTemplateProperty("close_wshift");
    p.timeExec = parser.isExistTemplateProperty("time_exec");
    p.hasFirstMark = parser.templatePropertyValue("first_mark", p.firstMark);
    p.hasSecondMark = parser.templatePropertyValue("second_mark", p.secondMark);
    p.hasCommand = parser.templatePropertyValue("command", p.command);
    return p;
}

const TemplateProps& TemplatePropsCache::of(const MDArray* array, const MDRData* record)
{
    const MDRField* f = MDRFldByName(array, "html");
    if (!f || !record || MDRIsNull(f, record) || MDRGetTextLen(f, record) == 0)
        return none_;
    const QByteArray html = MDRGetBytes(f, record);
    auto it = cache_.find(record);
    // The cheap test for a shared buffer comes first and often spares comparing the bytes.
    if (it != cache_.end() && (it->html.isSharedWith(html) || it->html == html))
        return it->props;
    Entry e{html, parse(html)};
    // Replaces an outdated entry under the same key. The returned reference points into the cache,
    // so do not keep it across later calls or clear().
    it = cache_.insert(record, e);
    return it->props;
}
