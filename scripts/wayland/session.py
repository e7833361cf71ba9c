#!/usr/bin/env python3
"""What the Wayland check asks of the session: windows in sway's tree, and pixels of grim's PPM
screenshots. Prints plain words for the shell.

  session.py windows APP_ID            one line per window of APP_ID: X Y WIDTH HEIGHT FLOATING TITLE
  session.py icon PPM BAR_HEIGHT       the tray icon's centre in a screenshot of the bar: X Y
  session.py coloured PPM X Y W H      how many pixels of that rectangle are coloured (not grey)
"""
import json
import subprocess
import sys


def windows(app_id):
    tree = json.loads(subprocess.run(["swaymsg", "-t", "get_tree"], check=True,
                                     capture_output=True, text=True).stdout)

    def walk(node, floating):
        if node.get("app_id") == app_id:
            r = node["rect"]
            print(r["x"], r["y"], r["width"], r["height"], "floating" if floating else "tiled",
                  node.get("name") or "")
        for child in node.get("nodes", []):
            walk(child, floating)
        for child in node.get("floating_nodes", []):
            walk(child, True)

    walk(tree, False)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    # P6, width, height, maxval, then RGB bytes; no comments in grim's output.
    fields = data.split(maxsplit=4)
    if fields[0] != b"P6":
        raise SystemExit("not a binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = fields[4]
    return width, height, pixels


def pixel(image, x, y):
    width, _, pixels = image
    i = (y * width + x) * 3
    return pixels[i], pixels[i + 1], pixels[i + 2]


def icon(path, bar_height):
    image = read_ppm(path)
    width, height, _ = image
    rows = range(2, min(bar_height, height) - 2)
    background = pixel(image, width // 2, 2)
    # Columns from the right with pixels far from the bar's colour: the right-most group of
    # them (the tray sits at the bar's right end) is the icon.
    columns = []
    for x in range(width - 1, -1, -1):
        differs = [y for y in rows if sum(abs(a - b) for a, b in zip(pixel(image, x, y), background)) > 90]
        if differs:
            columns.append((x, min(differs), max(differs)))
        elif columns and columns[0][0] - x > 3:
            break
    if not columns:
        raise SystemExit("no icon in the bar")
    left = columns[-1][0]
    right = columns[0][0]
    top = min(c[1] for c in columns)
    bottom = max(c[2] for c in columns)
    print((left + right) // 2, (top + bottom) // 2)


def coloured(path, x, y, w, h):
    image = read_ppm(path)
    width, height, _ = image
    count = 0
    for j in range(max(0, y), min(height, y + h)):
        for i in range(max(0, x), min(width, x + w)):
            r, g, b = pixel(image, i, j)
            if max(r, g, b) - min(r, g, b) > 40:
                count += 1
    print(count)


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "windows" and len(sys.argv) == 3:
        windows(sys.argv[2])
    elif command == "icon" and len(sys.argv) == 4:
        icon(sys.argv[2], int(sys.argv[3]))
    elif command == "coloured" and len(sys.argv) == 7:
        coloured(sys.argv[2], *map(int, sys.argv[3:7]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
