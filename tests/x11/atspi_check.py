#!/usr/bin/python3
"""Reads the search window over AT-SPI, as a screen reader does, and checks
that every control has the name (and description) it should have, and that
text a screen reader sets into a word box meets the rule of typed text.

    atspi_check.py DATA_FOLDER TREE_FILE

Waits up to 30 s for the application "tesora" to show its window on the
accessibility bus, writes the accessible tree to TREE_FILE, and compares the
window's controls, in creation order, with the names the window gives them.
Exit status 0 pass, 1 fail (the reasons on stderr), 77 when the AT-SPI
bindings are missing.
"""
import sys
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
except (ImportError, ValueError) as e:
    print(f"SKIP: the AT-SPI bindings are missing ({e}); Debian: gir1.2-atspi-2.0 python3-gi",
          file=sys.stderr)
    sys.exit(77)

data_folder, tree_file = sys.argv[1], sys.argv[2]

TITLE = "電話帳検索「テソラ：ライセンス版」"
# The prefecture grid row by row: the creation order of the check boxes.
GRID = [
    "北海道", "青森", "秋田", "岩手", "宮城", "福島", "山形", "茨城", "栃木",
    "東京", "群馬", "埼玉", "千葉", "神奈川", "山梨", "静岡", "愛知", "岐阜",
    "新潟", "富山", "石川", "福井", "長野", "滋賀", "三重", "奈良", "和歌山",
    "京都", "大阪", "兵庫", "岡山", "鳥取", "広島", "島根", "山口",
    "徳島", "香川", "愛媛", "高知",
    "福岡", "佐賀", "長崎", "大分", "熊本", "宮崎", "鹿児島", "沖縄", "全国",
]
# (role, name, description) of each control in creation order.
EXPECTED = (
    [("push button", "検索実行", "")]
    + [("text", f"検索ワード{i}", "") for i in range(1, 7)]
    + [("label", "検索ワード", ""), ("push button", "一覧を消去", "")]
    + [("check box", caption, "") for caption in GRID]
    + [
        ("label", "検索する都道府県を選択（多いほど検索に時間が掛かります）", ""),
        ("text", "検索結果", ""),
        ("push button", "CLR", "検索ワードを消去"),
        ("push button", "CLR", "都道府県の選択を消去"),
        ("label", f"\u3000{data_folder}年度\u3000電 話 帳\u3000", ""),
    ]
)
TICKED = {"大阪"}  # restored from the settings file the test writes

failures = []


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    failures.append(message)


def states(obj):
    return obj.get_state_set()


def showing(obj):
    return states(obj).contains(Atspi.StateType.SHOWING)


def children(obj):
    return [obj.get_child_at_index(i) for i in range(obj.get_child_count())]


def find_window():
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        if app is None or app.get_name() != "tesora":
            continue
        for window in children(app):
            if window is not None and window.get_name() == TITLE:
                return window
    return None


def controls(window):
    return [c for c in children(window) if c is not None and showing(c)]


def dump(obj, out, depth=0):
    names = [s.value_nick for s in states(obj).get_states()]
    out.write(f"{'  ' * depth}{obj.get_role_name()} {obj.get_name()!r}"
              f" {obj.get_description()!r} [{' '.join(sorted(names))}]\n")
    for child in children(obj):
        if child is not None:
            dump(child, out, depth + 1)


window = None
deadline = time.monotonic() + 30
while time.monotonic() < deadline:
    try:
        window = find_window()
        # The start handler has run (the header shows the year) and every
        # control is there.
        if window is not None and len(controls(window)) >= len(EXPECTED) and any(
                c.get_name() == EXPECTED[-1][1] for c in controls(window)):
            break
    except GLib.Error:
        pass  # the application is still coming up
    time.sleep(0.2)
if window is None:
    print(f"FAIL: no window titled {TITLE} of the application tesora on the accessibility bus "
          "within 30 s", file=sys.stderr)
    sys.exit(1)

with open(tree_file, "w", encoding="utf-8") as out:
    dump(window, out)

if window.get_role_name() != "frame":
    fail(f"the window's role is {window.get_role_name()!r}, not 'frame'")

found = [(c.get_role_name(), c.get_name(), c.get_description()) for c in controls(window)]
if len(found) != len(EXPECTED):
    fail(f"{len(found)} controls are shown, not {len(EXPECTED)}")
for i, (got, want) in enumerate(zip(found, EXPECTED)):
    if got != want:
        fail(f"control {i + 1}: {got} instead of {want}")

for c in controls(window):
    s = states(c)
    role, name = c.get_role_name(), c.get_name()
    if s.contains(Atspi.StateType.FOCUSABLE) and not name:
        fail(f"a focusable {role} has no name")
    if role == "text":
        multi_line = name == "検索結果"
        if s.contains(Atspi.StateType.MULTI_LINE) != multi_line:
            fail(f"{name}: multi-line is {not multi_line}")
        if not s.contains(Atspi.StateType.EDITABLE):
            fail(f"{name}: not editable")
    if role == "check box" and s.contains(Atspi.StateType.CHECKED) != (name in TICKED):
        fail(f"{name}: checked is {s.contains(Atspi.StateType.CHECKED)}")

# Text that a screen reader puts into a word box meets the rule of typed text:
# taken up to its first line break, refused whole (the box keeps its text) when
# it holds a character code page 932 lacks, never turned into '?'.
word = next((c for c in controls(window) if c.get_name() == "検索ワード1"), None)
text_changes = 0
if word is None:
    fail("no word box named 検索ワード1")
else:
    def box_text():
        return Atspi.Text.get_text(word, 0, -1)

    CHANGES = [
        # (how, text, what the box then holds)
        ("set", "東京", "東京"),
        ("set", "雪☃", "東京"),
        ("set", "𠮷", "東京"),
        ("set", "¥100", "東京"),
        ("insert", "☃", "東京"),
        ("insert", "大", "大東京"),
        ("set", "大阪\n兵庫", "大阪"),
    ]
    for how, text, held in CHANGES:
        if how == "set":
            Atspi.EditableText.set_text_contents(word, text)
        else:
            Atspi.EditableText.insert_text(word, 0, text, len(text))
        got = box_text()
        text_changes += 1
        if got != held:
            fail(f"検索ワード1 after {how} {text!r}: {got!r} instead of {held!r}")

if failures:
    sys.exit(1)
print(f"PASS: {len(found)} controls named as the window names them; "
      f"{text_changes} changes of a word box's text over AT-SPI held to the typing rule")
