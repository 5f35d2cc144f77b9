#include "windows/core/resstrings.h"

namespace resstrings {

QStringList NameFilters(const char* Filter) {
    const QStringList parts = QString::fromUtf8(Filter).split(u'|');
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString label = parts[i].trimmed();
        // The label may already show its patterns; Qt reads them from the last
        // parentheses, so show them once, as Qt will apply them.
        const qsizetype open = label.lastIndexOf(u'(');
        if (open > 0 && label.endsWith(u')')) label = label.left(open).trimmed();
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            if (pattern.isEmpty()) continue;
            patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        if (patterns.isEmpty()) continue;
        result << label + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return result;
}

} // namespace resstrings
