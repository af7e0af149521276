#pragma once

#include <QLabel>

namespace amb {

// A quiet caption over a section, in capitals with wide letter spacing.
class SectionLabel : public QLabel {
public:
    explicit SectionLabel(const QString& title, QWidget* parent = nullptr);
};

} // namespace amb
