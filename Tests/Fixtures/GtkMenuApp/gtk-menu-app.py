#!/usr/bin/python3
# gtk-menu-app <report file>: a GTK 3 window whose menu bar sits two boxes deep (window > box > box > menu bar),
# as GTK apps commonly pack it. Writes "triggered <item>" to the report file for every item pressed, and
# "shown <menu>" and "hidden <menu>" as the File and Edit menus open and close. Its menus hold a disabled item,
# a checked item, a submenu, and accelerators on letters and on named keys.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

CONTROL = Gdk.ModifierType.CONTROL_MASK
SHIFT = Gdk.ModifierType.SHIFT_MASK


def main():
    if len(sys.argv) < 2:
        return 2
    report = open(sys.argv[1], "a", buffering=1)

    def note(text):
        report.write(text + "\n")

    window = Gtk.Window(title="GTK Menus")
    window.connect("destroy", Gtk.main_quit)
    accelerators = Gtk.AccelGroup()
    window.add_accel_group(accelerators)
    outer = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    inner = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    bar = Gtk.MenuBar()
    inner.pack_start(bar, False, False, 0)
    outer.pack_start(inner, False, False, 0)
    outer.pack_start(Gtk.Label(label="Menus"), True, True, 0)
    window.add(outer)

    def menu(title, parent):
        top = Gtk.MenuItem.new_with_mnemonic(title)
        items = Gtk.Menu()
        name = title.replace("_", "")
        items.connect("show", lambda *_: note("shown " + name))
        items.connect("hide", lambda *_: note("hidden " + name))
        top.set_submenu(items)
        parent.append(top)
        return items

    def add(parent, title, key=None, modifiers=0, item=None):
        item = item or Gtk.MenuItem.new_with_mnemonic(title)
        if key:
            item.add_accelerator("activate", accelerators, Gdk.keyval_from_name(key), modifiers,
                                 Gtk.AccelFlags.VISIBLE)
        name = title.replace("_", "")
        item.connect("activate", lambda *_: note("triggered " + name))
        parent.append(item)
        return item

    file = menu("_File", bar)
    add(file, "_New", "n", CONTROL)
    add(file, "_Save", "s", CONTROL)
    file.append(Gtk.SeparatorMenuItem())
    wrap = Gtk.CheckMenuItem.new_with_mnemonic("Word _Wrap")
    wrap.set_active(True)
    add(file, "Word _Wrap", item=wrap)
    add(file, "_Disabled").set_sensitive(False)

    edit = menu("_Edit", bar)
    add(edit, "Undo", "z", CONTROL)
    add(edit, "Redo", "z", CONTROL | SHIFT)
    transform = Gtk.Menu()
    add(transform, "Upper Case", "u", CONTROL)
    add(transform, "Lower Case")
    holder = Gtk.MenuItem.new_with_mnemonic("_Transform")
    holder.set_submenu(transform)
    edit.append(holder)
    add(edit, "Umlaut", "udiaeresis", CONTROL)
    add(edit, "Complete", "space", CONTROL)
    add(edit, "Next Page", "Page_Down", CONTROL)
    add(edit, "Remove", "Delete")

    window.set_default_size(400, 300)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
