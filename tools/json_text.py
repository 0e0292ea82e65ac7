"""The JSON text the generators write: a value that fits in 110 columns
stays on one line, a longer list or object puts each item on a line of its
own, indented two spaces a level. The generated files are compared byte for
byte, so both generators lay their JSON out through this one function."""

import json


def dump(v, indent=0):
    """JSON with short values kept on one line."""
    flat = json.dumps(v, separators=(", ", ": "))
    if len(flat) + indent <= 110 or not isinstance(v, (dict, list)) or not v:
        return flat
    pad = " " * (indent + 2)
    if isinstance(v, list):
        items = [pad + dump(x, indent + 2) for x in v]
        return "[\n" + ",\n".join(items) + "\n" + " " * indent + "]"
    items = [pad + json.dumps(k) + ": " + dump(x, indent + 2) for k, x in v.items()]
    return "{\n" + ",\n".join(items) + "\n" + " " * indent + "}"
