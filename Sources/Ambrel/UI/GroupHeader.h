#pragma once

#include "AmbCore/Compat/CompatVerdict.h"

#include <QWidget>

#include <cstddef>
#include <functional>

class QPainter;

namespace amb {

// The header of one compatibility group in the Find Apps list: title, count, subtitle and, for the apps that
// need Ambrel, "Select all". The list paints its headers with `paint`; the widget is the copy pinned over the
// top of the list.
class GroupHeader : public QWidget {
public:
    struct Fields {
        CompatGroup group = CompatGroup::needsAmbrel;
        std::size_t count = 0;
        bool selectAll = false;
        bool operator==(const Fields&) const = default;
    };

    static int height();
    // The text accessibility reads for the header.
    static QString label(const Fields& fields);
    static void paint(QPainter& painter, const QRect& rect, const Fields& fields);

    GroupHeader(Fields fields, std::function<void()> selectAll, QWidget* parent = nullptr);
    void setFields(Fields fields);
    const Fields& fields() const { return fields_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Fields fields_;
    QWidget* selectAll_;
};

} // namespace amb
