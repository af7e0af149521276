/*
 * Builds the theme's dark QPalette from Ax colours. It is applied either to the whole application
 * together with the Fusion style, or to one window, which also gets a filled background and a
 * minimum size from LaunchOptions.
 */
#include "Ambrel/UI/Theme/AxMetric.h"

#include "Ambrel/App/LaunchOptions.h"
#include "Ambrel/UI/Theme/Ax.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

namespace amb::AxMetric {
namespace {

QPalette darkPalette()
{
    QPalette palette;
    // Active and Inactive get the same colour, so a window that loses focus keeps its look.
    // Disabled gets the colour with its alpha times 0.45, so opaque text becomes 0.45 opaque.
    const auto both = [&palette](QPalette::ColorRole role, const QColor& colour) {
        palette.setColor(QPalette::Active, role, colour);
        palette.setColor(QPalette::Inactive, role, colour);
        QColor faded = colour;
        faded.setAlphaF(colour.alphaF() * 0.45f);
        palette.setColor(QPalette::Disabled, role, faded);
    };
    both(QPalette::Window, Ax::noturno());
    both(QPalette::WindowText, Ax::text());
    both(QPalette::Base, Ax::deep());
    both(QPalette::AlternateBase, Ax::card());
    both(QPalette::Text, Ax::text());
    both(QPalette::PlaceholderText, Ax::text3());
    both(QPalette::Button, Ax::card());
    both(QPalette::ButtonText, Ax::text());
    both(QPalette::BrightText, Ax::accentText());
    both(QPalette::Highlight, Ax::vulcanico());
    both(QPalette::HighlightedText, Ax::onAccent());
    both(QPalette::ToolTipBase, Ax::elevated());
    both(QPalette::ToolTipText, Ax::text());
    both(QPalette::Link, Ax::accentText());
    both(QPalette::Light, Ax::controlLineHover());
    both(QPalette::Midlight, Ax::controlLine());
    both(QPalette::Mid, Ax::cardLine());
    both(QPalette::Dark, Ax::deep());
    both(QPalette::Shadow, Ax::deep());
    // This puts the Disabled window background back to opaque noturno. Without it, `both` would
    // have left it 45 % opaque.
    palette.setColor(QPalette::Disabled, QPalette::Window, Ax::noturno());
    return palette;
}

} // namespace

void installApplicationStyle()
{
    // The Fusion style draws from the palette set next, not from the desktop's theme.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(darkPalette());
}

void style(QWidget& window)
{
    window.setPalette(darkPalette());
    // With the Window role and auto-fill, Qt fills the window with noturno before its children
    // paint.
    window.setBackgroundRole(QPalette::Window);
    window.setAutoFillBackground(true);
    window.setMinimumSize(int(LaunchOptions::minimumWindowSize.width), int(LaunchOptions::minimumWindowSize.height));
}

} // namespace amb::AxMetric
