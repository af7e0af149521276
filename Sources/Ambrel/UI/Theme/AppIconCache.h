#pragma once

#include <QImage>

#include <functional>
#include <map>
#include <string>

namespace amb {

// The icons of application bundles by path, read once and shared by every screen and size. The key is the
// path as given; nothing removes an entry. Main thread only.
class AppIconCache {
public:
    using Reader = std::function<QImage(const std::string& path)>;

    explicit AppIconCache(Reader reader = readBundleIcon);

    static AppIconCache& shared();

    // Never null: a path without an icon gives the generic app symbol.
    QImage icon(const std::string& path);

    // The icon named by the bundle's CFBundleIconFile in Contents/Resources (".icns" added when missing), else
    // the generic app symbol.
    static QImage readBundleIcon(const std::string& path);
    static QImage genericIcon();

private:
    Reader reader_;
    std::map<std::string, QImage> cache_;
};

} // namespace amb
