/*
 * Draws Mermaid pie and Gantt charts from their source text. Both renderers go through the same
 * stages: refuse oversized source, read the lines, lay everything out in multiples of the font's
 * height, then record the painting into a picture along with its plain text. The Gantt chart has a
 * stage of its own in between, which works out the dates of tasks that depend on others. Any
 * problem ends the rendering with no picture and a short reason, and no chart data is kept between
 * calls.
 */
#include "chart_diagrams.h"

#include "mermaid_lines.h"

#include <QDate>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

// Both limits are tested before an entry is added, so the hundredth slice is accepted and the next
// one refuses the chart.
constexpr int mostSlices = 100;
constexpr int mostTasks = 500;

// Slice colours in the order Mermaid's default theme gives them.
QColor sliceColour(int index, bool dark) {
    static const QColor light[] = {QColor(0xec, 0xec, 0xff), QColor(0xff, 0xff, 0xde), QColor(0xb5, 0xff, 0x20),
                                   QColor(0xb9, 0xb9, 0xff), QColor(0xff, 0xff, 0x66), QColor(0xb5, 0xe8, 0xff),
                                   QColor(0xff, 0xb5, 0xe8), QColor(0xd7, 0xff, 0xb5), QColor(0xe8, 0xb5, 0xff),
                                   QColor(0xb5, 0xff, 0xd7), QColor(0xff, 0xe8, 0xb5), QColor(0xc9, 0xc9, 0xc9)};
    // The palette repeats after twelve: slice 12 has the colour of slice 0. On a dark theme the
    // brightness is divided by 2.6, so 255 becomes about 98 and light text stays readable on it.
    QColor colour = light[index % 12];
    if (dark)
        colour = colour.darker(260);
    return colour;
}

// The lines after the type's, without comments or empty ones.
QStringList contentLines(const QString& source) {
    QStringList lines = mermaidBodyLines(source);
    // A null QString compares equal to an empty one, so this removes all empty lines.
    lines.removeAll(QString());
    return lines;
}

} // namespace

// Draws slices by falling value but keeps the legend in source order. The order vector is what
// lets the two differ while sharing colours.
DiagramResult renderPieChart(const QString& source, const DiagramStyle& style, const DiagramLimits& limits) {
    if (source.size() > limits.largestSource)
        return {std::nullopt, QStringLiteral("more than %1 characters").arg(limits.largestSource)};
    const QString header = source.section(u'\n', 0, 0);
    const bool showData = header.contains(QStringLiteral("showData"));
    // The title may stand on the first line: "pie title Pets".
    QString title;
    // In "pie title Pets" the word is found at 4, and 4 + 6 is where "Pets" begins. A title line
    // further down replaces this one.
    if (const qsizetype at = header.indexOf(QStringLiteral("title ")); at >= 0)
        title = header.mid(at + 6).trimmed();
    std::vector<std::pair<QString, double>> slices;
    // A quoted label, a colon and a plain number such as 12, 12.5 or .5. Signs and exponents do
    // not match, so a negative value ends up as an unexpected line.
    static const QRegularExpression slice(QStringLiteral("^\"([^\"]*)\"\\s*:\\s*([0-9]*\\.?[0-9]+)$"));
    for (const QString& line : contentLines(source)) {
        QRegularExpressionMatch m;
        if (line.startsWith(QStringLiteral("title"))) {
            title = line.mid(5).trimmed();
        } else if (line == u"showData" || line.startsWith(QStringLiteral("acc"))) {
            // The header was already searched for showData, so on a line of its own it changes
            // nothing; lines starting with "acc" are accepted and not drawn.
            continue;
        } else if ((m = slice.match(line)).hasMatch()) {
            if (int(slices.size()) >= mostSlices)
                return {std::nullopt, QStringLiteral("more than %1 slices").arg(mostSlices)};
            if (m.captured(1).size() > limits.longestLabel)
                return {std::nullopt, QStringLiteral("a label longer than %1 characters").arg(limits.longestLabel)};
            const double value = m.captured(2).toDouble();
            // With at most 100 slices of up to 1e300 each, the sum stays below 1e303, well inside
            // a double.
            if (!std::isfinite(value) || value > 1e300)
                return {std::nullopt, QStringLiteral("a value too large")};
            slices.emplace_back(m.captured(1), value);
        } else {
            return {std::nullopt, QStringLiteral("unexpected '%1'").arg(line.left(30))};
        }
    }
    double total = 0;
    for (const auto& s : slices)
        total += s.second;
    if (!std::isfinite(total))
        return {std::nullopt, QStringLiteral("a value too large")};
    // The total divides each value below, so a chart of nothing but zeros has to stop here.
    if (slices.empty() || total <= 0)
        return {std::nullopt, QStringLiteral("the diagram is empty")};

    const QFontMetricsF metrics(style.font);
    // Every length below is a multiple of this, so the chart grows with the font.
    const qreal em = metrics.height();
    const qreal radius = em * 8;
    const qreal titleHeight = title.isEmpty() ? 0 : em * 2;
    // Measures the same text the legend loop draws later; the two formats have to stay alike or
    // labels will be cut or leave a gap.
    qreal legendWidth = 0;
    for (const auto& [label, value] : slices)
        legendWidth = std::max(
            legendWidth, metrics.horizontalAdvance(showData ? QStringLiteral("%1 [%2]").arg(label).arg(value) : label));
    const qreal legendHeight = em * 1.3 * qreal(slices.size());
    // From left to right: margin, circle, gap, colour box, label, margin. With em at 10 the width
    // is 215 plus the widest label. The circle is 16 em high and a legend row 1.3 em, so the
    // legend sets the height from the thirteenth slice on.
    const QSizeF size(em + 2 * radius + em * 2 + em * 1.5 + legendWidth + em,
                      titleHeight + em + std::max(2 * radius, legendHeight) + em);
    DiagramPicture out;
    out.size = size;
    // The theme is judged by its text: light text means a dark background.
    const bool dark = style.text.lightness() > 128;
    QPainter painter(&out.picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(style.font);
    if (!title.isEmpty()) {
        painter.setPen(style.text);
        painter.drawText(QRectF(0, em * 0.5, size.width(), em * 1.5), Qt::AlignCenter, title);
        out.text += title + u'\n';
    }
    const QPointF centre(em + radius, titleHeight + em + radius);
    const QRectF circle(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
    // Mermaid starts at twelve o'clock and goes clockwise, largest first.
    std::vector<size_t> order(slices.size());
    // Sorts indexes instead of the slices, so that colours and the legend can still go by source
    // position.
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable, so slices of equal value keep the order of the source.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return slices[a].second > slices[b].second; });
    // Qt counts angles anticlockwise from three o'clock, which puts twelve o'clock at 90 and makes
    // clockwise spans negative.
    qreal angle = 90;
    for (size_t k = 0; k < order.size(); ++k) {
        const auto& [label, value] = slices[order[k]];
        // Values 3 and 1 span -270 and -90 degrees: the first runs from 90 to -180, the second on
        // to -270, which is twelve o'clock again.
        const qreal span = -360.0 * value / total;
        painter.setPen(QPen(style.text, 1.5));
        painter.setBrush(sliceColour(int(order[k]), dark));
        // A pie of the full circle would show a stray line from the centre to the edge. drawPie
        // takes sixteenths of a degree, hence the factor 16.
        if (std::abs(span) >= 359.99)
            painter.drawEllipse(circle);
        else
            painter.drawPie(circle, int(std::lround(angle * 16)), int(std::lround(span * 16)));
        // The percentage sits at three quarters of the radius, halfway along the slice. The sine
        // is negated because y grows downwards: a middle of -45 degrees lands to the lower right.
        const qreal middle = qDegreesToRadians(angle + span / 2);
        const QPointF at = centre + QPointF(std::cos(middle), -std::sin(middle)) * radius * 0.75;
        painter.setPen(style.text);
        // Each share is rounded by itself, so the figures need not add up to 100: three equal
        // slices show 33% each.
        painter.drawText(QRectF(at - QPointF(em * 2, em / 2), QSizeF(em * 4, em)), Qt::AlignCenter,
                         QStringLiteral("%1%").arg(std::lround(100.0 * value / total)));
        angle += span;
    }
    qreal y = centre.y() - legendHeight / 2;
    for (size_t i = 0; i < slices.size(); ++i) {
        const auto& [label, value] = slices[i];
        const qreal x = centre.x() + radius + em * 2;
        painter.setPen(QPen(style.text, 1));
        // The source index again, the same one the pie loop passes through order, so box and slice
        // match.
        painter.setBrush(sliceColour(int(i), dark));
        painter.drawRect(QRectF(x, y + em * 0.15, em * 0.9, em * 0.9));
        const QString text = showData ? QStringLiteral("%1 [%2]").arg(label).arg(value) : label;
        painter.drawText(QRectF(x + em * 1.5, y, legendWidth + em, em * 1.2), Qt::AlignLeft | Qt::AlignVCenter, text);
        out.text += label + u'\n';
        y += em * 1.3;
    }
    // Ends the recording before the picture is moved out, since the painter still points at it.
    painter.end();
    // Gives the picture its full size, margins included, rather than the extent of what was
    // painted.
    out.picture.setBoundingRect(QRect(QPoint(0, 0), size.toSize()));
    return {std::move(out), QString()};
}

namespace {

// One bar of a Gantt chart. Parsing fills in all but start and end, which are worked out once all
// tasks are read. The end is exclusive: a task of one day that starts on the 1st ends on the 2nd,
// where its follower may begin.
struct Task {
    QString name;
    QString id;
    QString section;
    // Ids of the tasks to wait for; looked at only when fixedStart is not set.
    QStringList after;
    QDate start;
    QDate end;
    std::optional<QDate> fixedStart;
    std::optional<QDate> fixedEnd;
    // The length of a task that names neither an end nor a duration. It is ignored when fixedEnd
    // is set and for milestones.
    int days = 1;
    bool critical = false;
    bool active = false;
    bool done = false;
    bool milestone = false;
};

// "YYYY-MM-DD" and the like, in Mermaid's tokens, as a Qt date format.
QString qtDateFormat(QString format) {
    // Month tokens are the same in both notations and stay as they are: "DD-MM-YYYY" becomes
    // "dd-MM-yyyy".
    format.replace(QStringLiteral("YYYY"), QStringLiteral("yyyy"));
    format.replace(QStringLiteral("YY"), QStringLiteral("yy"));
    format.replace(QStringLiteral("DD"), QStringLiteral("dd"));
    format.replace(QStringLiteral("D"), QStringLiteral("d"));
    return format;
}

// No value means the text is not a duration, and the caller then tries it as a date. A unit is
// required, so a bare number does not match.
std::optional<int> durationDays(const QString& text) {
    static const QRegularExpression duration(QStringLiteral("^([0-9]*\\.?[0-9]+)\\s*(d|w|h|m|s|ms|M|y)$"));
    const QRegularExpressionMatch m = duration.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const double amount = m.captured(1).toDouble();
    const QString unit = m.captured(2);
    // "2w" is 14 days; a month counts as 30 and a year as 365. Parts of a day are rounded up
    // below, so "36h" is 1.5 days and takes 2.
    const double days = unit == u"w"   ? amount * 7
                        : unit == u"d" ? amount
                        : unit == u"M" ? amount * 30
                        : unit == u"y" ? amount * 365
                                       : amount / 24;
    // Past a century the chart is refused anyway; the days must fit an int.
    return int(std::clamp(std::ceil(days), 0.0, 36500.0 + 1));
}

} // namespace

// Reads all tasks first, then settles their dates, then draws one row per task in source order.
// The dates must wait for the whole source because "after" may name a task further down.
DiagramResult renderGanttChart(const QString& source, const DiagramStyle& style, const DiagramLimits& limits) {
    if (source.size() > limits.largestSource)
        return {std::nullopt, QStringLiteral("more than %1 characters").arg(limits.largestSource)};
    QString title;
    QString dateFormat = QStringLiteral("yyyy-MM-dd");
    QString section;
    QStringList sections;
    std::vector<Task> tasks;
    QHash<QString, int> byId;
    bool skipWeekends = false;
    for (const QString& line : contentLines(source)) {
        // The first word decides the kind of line before a colon is looked for, so a task whose
        // name begins with one of these keywords is read as that setting.
        const QString keyword = line.section(u' ', 0, 0);
        const QString rest = line.section(u' ', 1).trimmed();
        if (keyword == u"title") {
            title = rest;
        } else if (keyword == u"dateFormat") {
            // Applies to the task lines below it; those above have already been parsed with the
            // earlier format.
            dateFormat = qtDateFormat(rest);
        } else if (keyword == u"section") {
            section = rest;
            sections << section;
        } else if (keyword == u"excludes") {
            // Used only when the end dates are worked out, so it counts for tasks above this line
            // as well.
            skipWeekends = rest.contains(QStringLiteral("weekends"), Qt::CaseInsensitive);
        } else if (keyword == u"axisFormat" || keyword == u"includes" || keyword == u"todayMarker" ||
                   keyword == u"tickInterval" || keyword == u"weekday" || keyword.startsWith(QStringLiteral("acc")) ||
                   keyword == u"inclusiveEndDates" || keyword == u"topAxis" || keyword == u"displayMode") {
            // Settings that are accepted so the chart still draws, but have no effect on it.
            continue;
        } else if (const qsizetype colon = line.indexOf(u':'); colon > 0) {
            if (int(tasks.size()) >= mostTasks)
                return {std::nullopt, QStringLiteral("more than %1 tasks").arg(mostTasks)};
            Task task;
            task.name = line.left(colon).trimmed();
            if (task.name.size() > limits.longestLabel)
                return {std::nullopt, QStringLiteral("a label longer than %1 characters").arg(limits.longestLabel)};
            task.section = section;
            // "Build :crit, b1, after a1, 3d" gives four parts: the tag loop takes "crit", then
            // "b1" is the id, "after a1" the start and "3d" the length.
            QStringList parts = line.mid(colon + 1).split(u',');
            for (QString& part : parts)
                part = part.trimmed();
            // Tags count only at the front of the list; the first part that is not a tag ends the
            // loop.
            while (!parts.isEmpty()) {
                const QString& tag = parts.first();
                if (tag == u"crit")
                    task.critical = true;
                else if (tag == u"active")
                    task.active = true;
                else if (tag == u"done")
                    task.done = true;
                else if (tag == u"milestone")
                    task.milestone = true;
                else
                    break;
                // tag refers to the element removed here and must not be read after this.
                parts.removeFirst();
            }
            // [id,] [start,] end-or-duration
            if (parts.size() >= 3 || (parts.size() == 2 && !parts[0].startsWith(QStringLiteral("after")) &&
                                      !QDate::fromString(parts[0], dateFormat).isValid())) {
                // Of three parts the first is the id. Of two it is the id only if it is no start:
                // "a1, 3d" has an id, "2024-01-05, 3d" a date.
                task.id = parts.takeFirst();
            }
            // Two parts left are a start and an end; a single one is the end or length, and the
            // start then comes from the task before.
            if (parts.size() >= 2) {
                const QString start = parts.takeFirst();
                if (start.startsWith(QStringLiteral("after "))) {
                    // Several ids may follow, separated by spaces, as in "after a1 b1".
                    task.after = start.mid(6).split(u' ', Qt::SkipEmptyParts);
                } else {
                    const QDate date = QDate::fromString(start, dateFormat);
                    if (!date.isValid())
                        return {std::nullopt,
                                QStringLiteral("a date '%1' not in the format %2").arg(start.left(30), dateFormat)};
                    task.fixedStart = date;
                }
            }
            if (!parts.isEmpty()) {
                const QString end = parts.takeFirst();
                if (const std::optional<int> days = durationDays(end)) {
                    task.days = *days;
                } else if (const QDate date = QDate::fromString(end, dateFormat); date.isValid()) {
                    task.fixedEnd = date;
                } else {
                    return {std::nullopt, QStringLiteral("an end or length '%1' not understood").arg(end.left(30))};
                }
            }
            // Done before the push, while the size is still this task's own index. If an id is
            // repeated, the later task takes it over.
            if (!task.id.isEmpty())
                byId.insert(task.id, int(tasks.size()));
            tasks.push_back(task);
        } else {
            return {std::nullopt, QStringLiteral("unexpected '%1'").arg(line.left(30))};
        }
    }
    if (tasks.empty())
        return {std::nullopt, QStringLiteral("the diagram is empty")};

    // Start dates, task by task: a task without one follows the one before
    // it; "after" follows the latest of those named. A circle of "after"s
    // never settles, so the passes are bounded.
    std::vector<bool> known(tasks.size(), false);
    // Where the first task starts if it names no start itself: the earliest date given anywhere in
    // the chart.
    QDate first;
    for (const Task& task : tasks)
        if (task.fixedStart && (!first.isValid() || *task.fixedStart < first))
            first = *task.fixedStart;
    // A set date instead of today's, so the same source gives the same picture on any day.
    if (!first.isValid())
        first = QDate(2024, 1, 1);
    // Every pass but the last settles at least one task. If A waits for C, B for A, and C has a
    // date, the first pass settles C and the second both A and B.
    for (size_t pass = 0; pass <= tasks.size(); ++pass) {
        bool progress = false;
        for (size_t i = 0; i < tasks.size(); ++i) {
            if (known[i])
                continue;
            Task& task = tasks[i];
            QDate start;
            if (task.fixedStart) {
                start = *task.fixedStart;
            } else if (!task.after.isEmpty()) {
                bool ready = true;
                for (const QString& id : task.after) {
                    const auto it = byId.constFind(id);
                    if (it == byId.constEnd())
                        return {std::nullopt, QStringLiteral("no task '%1' to follow").arg(id.left(30))};
                    // One unsettled predecessor postpones the whole task; the start gathered so
                    // far is local and is built anew in the next pass.
                    if (!known[size_t(*it)]) {
                        ready = false;
                        break;
                    }
                    // Keeps the latest end: after tasks ending on the 5th and the 9th, this one
                    // starts on the 9th.
                    if (!start.isValid() || tasks[size_t(*it)].end > start)
                        start = tasks[size_t(*it)].end;
                }
                if (!ready)
                    continue;
            } else if (i == 0) {
                start = first;
            } else if (known[i - 1]) {
                // The previous task in the source, even if it belongs to another section.
                start = tasks[i - 1].end;
            } else {
                continue;
            }
            task.start = start;
            if (task.fixedEnd) {
                task.end = *task.fixedEnd;
            } else if (skipWeekends && !task.milestone) {
                // "excludes weekends": a task's days are working days.
                QDate end = start;
                // Three days from a Friday use up Friday, Monday and Tuesday, so the end is
                // Wednesday, again exclusive. Weekend days move the end without being counted.
                for (int left = task.days; left > 0; end = end.addDays(1))
                    if (end.dayOfWeek() <= 5)
                        --left;
                task.end = end;
            } else {
                // A milestone takes no time, so a task that follows it starts on the same date.
                task.end = start.addDays(task.milestone ? 0 : task.days);
            }
            known[i] = true;
            progress = true;
        }
        // Either all tasks are settled or the rest wait for each other; the search below tells
        // which.
        if (!progress)
            break;
    }
    if (std::find(known.begin(), known.end(), false) != known.end())
        return {std::nullopt, QStringLiteral("tasks that follow each other in a circle")};

    QDate from = tasks.front().start;
    QDate to = tasks.front().end;
    for (const Task& task : tasks) {
        from = std::min(from, task.start);
        to = std::max(to, task.end);
    }
    // At least one day, because xOf divides by it: a chart of a single milestone has from equal to
    // to.
    const qint64 spanDays = std::max<qint64>(1, from.daysTo(to));
    // This also bounds the number of grid lines drawn below.
    if (spanDays > 365 * 50)
        return {std::nullopt, QStringLiteral("more than 50 years long")};

    const QFontMetricsF metrics(style.font);
    const qreal em = metrics.height();
    qreal labelWidth = 0;
    for (const QString& s : sections)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(s));
    // The section column never gets wider than 12 em; longer names are shortened with an ellipsis
    // when drawn.
    labelWidth = std::min(labelWidth + em, em * 12);
    // 0.8 em a day, kept between 30 and 60 em: 10 days get 30 em, 50 days get 40 and 100 days get
    // 60.
    const qreal chartWidth = std::max(em * 30, std::min(em * 60, qreal(spanDays) * em * 0.8));
    const qreal rowHeight = em * 1.6;
    const qreal titleHeight = title.isEmpty() ? 0 : em * 2;
    const qreal top = titleHeight + em * 0.5;
    const QSizeF size(labelWidth + chartWidth + em * 4, top + rowHeight * qreal(tasks.size()) + em * 2.5);
    // Checked before anything is painted; the 64-bit product leaves room for sizes whose area
    // would not fit an int.
    if (qint64(size.width()) * qint64(size.height()) > limits.pixelBudget)
        return {std::nullopt, QStringLiteral("larger than %1 pixels").arg(limits.pixelBudget)};
    // Maps from to the left edge of the chart area and to to its right edge, in proportion to the
    // days between.
    const auto xOf = [&](QDate date) {
        return labelWidth + em + chartWidth * qreal(from.daysTo(date)) / qreal(spanDays);
    };

    DiagramPicture out;
    out.size = size;
    QPainter painter(&out.picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(style.font);
    if (!title.isEmpty()) {
        painter.setPen(style.text);
        painter.drawText(QRectF(0, em * 0.3, size.width(), em * 1.5), Qt::AlignCenter, title);
        out.text += title + u'\n';
    }
    // Section bands, then the grid and the axis.
    QHash<QString, int> sectionIndex;
    for (int i = 0; i < sections.size(); ++i)
        sectionIndex.insert(sections[i], i);
    for (size_t i = 0; i < tasks.size(); ++i) {
        // Tasks above the first section line have an empty section name, which is normally not in
        // the table, and take band 0.
        const int band = sectionIndex.value(tasks[i].section, 0);
        QColor colour = band % 2 ? style.clusterFill : style.nodeFill;
        colour.setAlphaF(0.45);
        painter.fillRect(QRectF(0, top + rowHeight * qreal(i), size.width(), rowHeight), colour);
    }
    const qreal axisY = top + rowHeight * qreal(tasks.size());
    // Keeps the number of grid lines low: 60 days get one every 7 days, nine in all.
    const int tickDays = spanDays <= 14 ? 1 : spanDays <= 70 ? 7 : spanDays <= 400 ? 30 : 365;
    QFont small = style.font;
    // A pixel size has to be above zero, even for a tiny font.
    small.setPixelSize(std::max(1, int(em * 0.6)));
    for (QDate day = from; day <= to; day = day.addDays(tickDays)) {
        const qreal x = xOf(day);
        painter.setPen(QPen(style.clusterStroke, 0.6));
        painter.drawLine(QPointF(x, top), QPointF(x, axisY));
        painter.setFont(small);
        painter.setPen(style.text);
        painter.drawText(QRectF(x - em * 3, axisY + em * 0.2, em * 6, em), Qt::AlignCenter,
                         day.toString(tickDays >= 30 ? QStringLiteral("yyyy-MM") : QStringLiteral("yyyy-MM-dd")));
    }
    // Back to the font that metrics measures; the bar names below are fitted by those widths.
    painter.setFont(style.font);
    QString lastSection;
    for (size_t i = 0; i < tasks.size(); ++i) {
        const Task& task = tasks[i];
        const qreal y = top + rowHeight * qreal(i);
        // Names a section on the first row of each run of its tasks. Tasks before any section
        // match the empty start value and get no label.
        if (task.section != lastSection) {
            lastSection = task.section;
            painter.setPen(style.text);
            painter.drawText(QRectF(em * 0.3, y, labelWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(task.section, Qt::ElideRight, labelWidth));
            out.text += task.section + u'\n';
        }
        const qreal x0 = xOf(task.start);
        // At least 2 pixels wide, so a bar whose end is not after its start can still be seen.
        const qreal x1 = std::max(xOf(task.end), x0 + 2);
        const bool dark = style.text.lightness() > 128;
        QColor fill = style.nodeStroke;
        bool plainTask = true;
        if (task.done || task.active || task.critical) {
            plainTask = false;
            // Critical outranks done, and done outranks active. The outline below turns red for
            // critical alone, so a task both done and critical looks critical.
            fill = task.critical ? QColor(0xff, 0x88, 0x88)
                   : task.done   ? QColor(0xd3, 0xd3, 0xd3)
                                 : QColor(0xbf, 0xc7, 0xff);
            if (dark)
                fill = fill.darker(220);
        }
        painter.setPen(QPen(task.critical ? QColor(0xff, 0x00, 0x00) : style.nodeStroke, 1));
        painter.setBrush(fill);
        // Leaves 18% of the row free above and below the bar.
        const QRectF bar(x0, y + rowHeight * 0.18, x1 - x0, rowHeight * 0.64);
        if (task.milestone) {
            // A diamond centred on the start date and as high as a bar; the bar's width plays no
            // part.
            const qreal h = bar.height() / 2;
            painter.drawPolygon(QPolygonF({QPointF(x0, bar.top()), QPointF(x0 + h, bar.center().y()),
                                           QPointF(x0, bar.bottom()), QPointF(x0 - h, bar.center().y())}));
        } else {
            painter.drawRoundedRect(bar, 3, 3);
        }
        // The name inside its bar when it fits, else beside it.
        const qreal nameWidth = metrics.horizontalAdvance(task.name);
        // White is for names inside an untagged bar, which is filled with the stroke colour.
        // Tagged bars have fills of their own and keep the text colour, as do names beside a bar.
        // The fitting test has to stay the same as the one below.
        painter.setPen(nameWidth + em < bar.width() && !task.milestone && plainTask ? QColor(Qt::white) : style.text);
        if (nameWidth + em < bar.width() && !task.milestone)
            painter.drawText(bar, Qt::AlignCenter, task.name);
        else
            painter.drawText(QRectF(x1 + em * 0.5, y, nameWidth + em, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             task.name);
        // Together with the title and section names this gives the chart's words in reading order,
        // one to a line.
        out.text += task.name + u'\n';
    }
    // As in the pie chart, recording has to end before the picture is moved into the result.
    painter.end();
    out.picture.setBoundingRect(QRect(QPoint(0, 0), size.toSize()));
    return {std::move(out), QString()};
}
