#!/usr/bin/python3
"""Drives the real wizard end to end through its accessibility tree, as assistive technology
and GUI test tools do: welcome, device, scan, select all, a name searched for, the preview,
the destination, a save that meets an existing file (answered with Escape: the file is kept)
and the completion page's counts.

Run inside a private session bus and an X server, with the wizard started on a card image
(tests/e2e/run-wizard-tour.sh does all of that):
    wizard_tour.py DESTINATION [SCREENSHOT_DIR]
DESTINATION is the wizard's default folder (the pictures folder of its HOME); it already
holds IMG_0001.JPG, whose bytes must survive the save."""
import os
import subprocess
import sys
import time

import pyatspi

TIMEOUT = 60.0


class TourFailure(Exception):
    pass


def walk(node, depth=0):
    """Every node below `node` (itself included), depth first."""
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def wait_for(what, find, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            found = find()
        except Exception:  # an object that went while it was looked at (a question closed)
            found = None
        if found:
            return found
        time.sleep(0.2)
    raise TourFailure("timed out waiting for " + what)


def application():
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "lumisave":
                return app
        return None
    return wait_for("the wizard on the accessibility bus", find)


def find_node(root, role, name=None, starts=None, visible=True):
    for node in walk(root):
        try:
            if node.getRoleName() != role:
                continue
            if name is not None and node.name != name:
                continue
            if starts is not None and not (node.name or "").startswith(starts):
                continue
        except Exception:
            continue
        if visible and not showing(node):
            continue
        return node
    return None


def wait_node(root, role, name=None, starts=None, timeout=TIMEOUT):
    what = "%s %r" % (role, name if name is not None else (starts or ""))
    return wait_for(what, lambda: find_node(root, role, name, starts), timeout)


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "Press", "click", "toggle", "Toggle", "SetFocus"):
            if action.getName(i) in ("press", "Press", "click", "toggle", "Toggle"):
                action.doAction(i)
                return
    action.doAction(0)


def enabled(node):
    try:
        return node.getState().contains(pyatspi.STATE_SENSITIVE)
    except Exception:
        return False


def press_next(wizard):
    """Next, once the page has enabled it."""
    button = wait_node(wizard, "push button", "Next >")
    wait_for("Next to be enabled", lambda: enabled(button))
    press(button)


def next_page(wizard, arrived):
    """Next, until the page it leads to is there: a press that lands while the frame is still
    setting up the page (its buttons are set after it shows) is not taken."""
    for _ in range(3):
        press_next(wizard)
        try:
            # Long enough for a slow machine to take a press that was taken, so that a second
            # press never skips a page.
            return wait_for("the next page", arrived, timeout=10)
        except TourFailure:
            continue
    raise TourFailure("Next did not lead to the next page")


def click(node):
    """A click in the middle of `node`, through the X server, as the user's mouse gives it."""
    x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1"], check=True)


def key(name):
    """A key press through the X server, as the user's keyboard gives it."""
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


def shoot(folder, name, window=None):
    """A picture of the screen, cut to `window` when one is given."""
    if not folder:
        return
    time.sleep(0.7)  # the page painted: the tree tells of a page before the screen shows it
    crop = []
    if window is not None:
        x, y, width, height = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        crop = ["-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage"]
    subprocess.run(["import", "-window", "root"] + crop + [os.path.join(folder, name)], check=True)


def label_texts(root):
    texts = []
    for node in walk(root):
        try:
            if showing(node) and node.getRoleName() == "label" and node.name:
                texts.append(node.name)
        except Exception:
            continue  # gone while it was read
    return texts


def main():
    destination = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else ""
    kept = os.path.join(destination, "IMG_0001.JPG")
    with open(kept, "rb") as f:
        kept_bytes = f.read()

    app = application()
    wizard = wait_node(app, "dialog", starts="Corvane Lumisave")
    shoot(shots, "1-welcome.png", wizard)
    press(wait_node(wizard, "push button", "About"))
    about = wait_for("the about box", lambda: next(
        (d for d in walk(app) if d.getRoleName() == "dialog" and showing(d) and d.name != wizard.name), None))
    shoot(shots, "8-about.png", about)
    key("Escape")
    wait_for("the about box to close", lambda: not showing(about))
    press_next(wizard)

    # The device page: the card image is listed and chosen; Next scans it.
    wait_node(wizard, "table cell", starts=os.environ["TOUR_CARD"])
    shoot(shots, "2-device.png", wizard)
    next_page(wizard, lambda: find_node(wizard, "list", "Pictures found"))

    status = wait_node(wizard, "label", starts="Found ", timeout=120)
    found = int(status.name.split()[1])
    if found < 2:
        raise TourFailure("the scan found %d pictures" % found)
    tiles = wait_node(wizard, "list", "Pictures found")
    names = [n.name for n in walk(tiles) if n.getRoleName() == "list item"]
    if len(names) != found or not all(", " in n for n in names):
        raise TourFailure("tiles without their spoken names: %r" % names[:3])

    # Select all, then a name searched for narrows what is shown.
    press(wait_node(wizard, "check box", "Select all"))
    wait_node(wizard, "label", starts="%d selected" % found)
    search = wait_node(wizard, "text", "Search names")
    search.queryEditableText().setTextContents("IMG_0001")
    wait_node(wizard, "label", "1 of %d shown" % found)
    shoot(shots, "3-scan.png", wizard)

    # The preview of the one shown, opened and closed from the keyboard.
    only = wait_for("the one tile shown",
                    lambda: [n for n in walk(tiles) if n.getRoleName() == "list item" and showing(n)])[0]
    click(only)
    wait_node(wizard, "label", starts="1 selected")
    key("Return")
    preview = wait_for("the preview window", lambda: next(
        (d for d in walk(app) if d.getRoleName() == "dialog" and showing(d) and d.name != wizard.name
         and find_node(d, "push button", "Close") is not None), None))
    shoot(shots, "4-preview.png", preview)
    key("Escape")
    wait_for("the preview to close", lambda: not showing(preview))

    # Back to every tile, all chosen.
    search.queryEditableText().setTextContents("")
    wait_node(wizard, "label", "%d of %d shown" % (found, found))
    select_all = wait_node(wizard, "check box", "Select all")
    if not select_all.getState().contains(pyatspi.STATE_CHECKED):
        press(select_all)
    wait_node(wizard, "label", starts="%d selected" % found)
    next_page(wizard, lambda: find_node(wizard, "label", starts="%d pictures, " % found))

    # The destination page says what will be written; the save asks about the same drive
    # (the card image lies there too) and then about the file already there.
    shoot(shots, "5-destination.png", wizard)
    same_drive = next_page(wizard, lambda: find_node(app, "alert"))
    if "same driver" in " ".join(label_texts(same_drive)):
        press(wait_node(same_drive, "push button", "&Yes") if find_node(same_drive, "push button", "&Yes")
              else wait_node(same_drive, "push button", "Yes"))
        replace = wait_for("the replace question", lambda: next(
            (a for a in walk(app) if a.getRoleName() == "alert" and showing(a)
             and "already contains" in " ".join(label_texts(a))), None))
    else:
        replace = same_drive
    if "IMG_0001.JPG" not in " ".join(label_texts(replace)):
        raise TourFailure("not the replace question: %r" % label_texts(replace))
    key("Escape")

    # The save ends (its counter steps for each file written: the one kept is not); Next leads
    # to the completion page: the counts, and the file that was there before still there.
    wait_node(wizard, "label", "%d/%d" % (found - 1, found), timeout=120)
    next_button = wait_node(wizard, "push button", "Next >")
    wait_for("the save to end", lambda: enabled(next_button), timeout=120)
    shoot(shots, "6-save.png", wizard)
    next_page(wizard, lambda: find_node(wizard, "label", "Completing recover Wizzard"))
    texts = label_texts(wizard)
    shoot(shots, "7-completion.png", wizard)
    with open(kept, "rb") as f:
        if f.read() != kept_bytes:
            raise TourFailure("Escape on the replace question replaced the file")
    said = "Recover %d pictures\n1 already existed in the folder and was kept." % (found - 1)
    if said not in texts:
        raise TourFailure("the completion page does not say %r: %r" % (said, texts))
    written = sorted(os.listdir(destination))
    if len(written) != found:
        raise TourFailure("%d files in the destination, %d pictures found" % (len(written), found))
    press(wait_node(wizard, "push button", "Finish"))
    print("the wizard tour passed: %d pictures found, %d files in the destination" % (found, len(written)))


if __name__ == "__main__":
    try:
        main()
    except TourFailure as failure:
        print("wizard tour: " + str(failure), file=sys.stderr)
        try:
            print("wizard tour: what the wizard shows: %r" % label_texts(application())[:24], file=sys.stderr)
        except Exception:
            pass
        if len(sys.argv) > 2 and sys.argv[2]:
            shoot(sys.argv[2], "failure.png")
            print("wizard tour: the screen is in failure.png", file=sys.stderr)
        sys.exit(1)
