"""Reads a Pd patch file into its canvases, boxes and connections.

Only what the help-patch tests need: every box with its kind, position,
atoms and width in characters, numbered as Pd numbers them for "#X connect"
(per canvas, in file order), the subpatch tree, each canvas's connections
and the size of the window it opens in.
"""

# Records that add a box to the canvas they appear in, and so take an index
# in that canvas's numbering. A "#X restore" closes a subpatch and adds it,
# as a box, to the canvas around it.
BOX_RECORDS = {"obj", "msg", "text", "floatatom", "symbolatom", "listbox",
               "array", "scalar", "restore"}


class Box:
    def __init__(self, canvas, index, kind, x, y, atoms, width=0):
        self.canvas = canvas
        self.index = index
        self.kind = kind
        self.x = x
        self.y = y
        self.atoms = atoms  # as written in the file, escapes kept ("\\;", "\\$1")
        self.width = width  # the box width in characters (", f 40"); 0 when Pd chooses

    def class_name(self):
        """The object's class without a library folder ("loomwork/beatloom" -> "beatloom")."""
        return self.atoms[0].rsplit("/", 1)[-1] if self.kind == "obj" and self.atoms else ""

    def text(self):
        """The box's text as Pd shows it."""
        return " ".join(unescape(a) for a in self.atoms)

    def message_parts(self):
        """A message box's atoms cut at each ';': the part for the outlet, then one
        part per message to a named receiver (the receiver's name first)."""
        parts = [[]]
        for atom in self.atoms:
            if atom == "\\;":
                parts.append([])
            else:
                parts[-1].append(atom)
        return parts[0], [p for p in parts[1:] if p]

    def __repr__(self):
        return f"[{self.text()}] at {self.x} {self.y} in {self.canvas.label()}"


class Canvas:
    def __init__(self, name, parent, window=(0, 0, 0, 0), font=10):
        self.name = name  # None for the file's own canvas
        self.parent = parent
        self.window = window  # the window's x, y, width and height in pixels
        self.font = font  # the font size, given by the file's own canvas
        self.boxes = []
        self.connections = []  # (source, outlet, sink, inlet) indices
        self.subpatches = []

    def label(self):
        return "the main canvas" if self.name is None else f"[pd {self.name}]"

    def walk(self):
        """This canvas and every canvas inside it, depth first, in file order."""
        yield self
        for sub in self.subpatches:
            yield from sub.walk()

    def is_wired(self, box):
        return any(box.index in (source, sink) for source, _, sink, _ in self.connections)

    def connected_outlets(self, box):
        return {outlet for source, outlet, _, _ in self.connections if source == box.index}

    def connected_inlets(self, box):
        return {inlet for _, _, sink, inlet in self.connections if sink == box.index}


def unescape(atom):
    out, i = [], 0
    while i < len(atom):
        if atom[i] == "\\" and i + 1 < len(atom):
            i += 1
        out.append(atom[i])
        i += 1
    return "".join(out)


def records(text):
    """The file's records as lists of atoms. A record ends at an unescaped ';';
    an unescaped ',' is an atom of its own; escapes stay in the atoms."""
    record, atom, i = [], "", 0

    def flush():
        nonlocal atom
        if atom:
            record.append(atom)
        atom = ""

    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            atom += text[i:i + 2]
            i += 2
            continue
        if c.isspace():
            flush()
        elif c == ",":
            flush()
            record.append(",")
        elif c == ";":
            flush()
            if record:
                yield record
            record = []
        else:
            atom += c
        i += 1
    flush()
    if record:
        yield record


def without_width(atoms):
    """A box's atoms without a width (", f 40") at their end, and the width (0 for none)."""
    if len(atoms) >= 3 and atoms[-3] == "," and atoms[-2] == "f":
        return atoms[:-3], int(float(atoms[-1]))
    return atoms, 0


def parse(path):
    """The file's own canvas, with its subpatches."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    top, current = None, None
    for rec in records(text):
        head = rec[0]
        if head == "#N" and len(rec) > 1 and rec[1] == "canvas":
            window = tuple(int(float(a)) for a in rec[2:6])
            if top is None:
                # "#N canvas X Y W H FONT" is the file's own window.
                top = current = Canvas(None, None, window, int(rec[6]) if len(rec) > 6 else 10)
            else:
                # "#N canvas X Y W H NAME VIS" opens a subpatch.
                sub = Canvas(unescape(rec[6]) if len(rec) > 6 else "", current, window, top.font)
                current.subpatches.append(sub)
                current = sub
            continue
        if head != "#X" or current is None or len(rec) < 2:
            continue
        kind, args = rec[1], rec[2:]
        if kind == "connect" and len(args) >= 4:
            current.connections.append(tuple(int(a) for a in args[:4]))
        elif kind == "pop":
            current = current.parent or current
        elif kind in BOX_RECORDS:
            if kind == "restore":
                current = current.parent or current
            x, y = (float(args[0]), float(args[1])) if kind not in ("array", "scalar") else (0, 0)
            atoms, width = without_width(args[2:]) if kind not in ("array", "scalar") else (args, 0)
            current.boxes.append(Box(current, len(current.boxes), kind, x, y, atoms, width))
    if top is None:
        raise ValueError(f"{path}: not a Pd patch")
    return top
