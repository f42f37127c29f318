"""Prints what the form showed, from the driver's output of the run command:
the message boxes it answered and the settings of the form."""

import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from kestrune_e2e.form import Dump  # noqa: E402


def main(output_path):
    lines = [json.loads(line) for line in Path(output_path).read_text().splitlines()
             if line.startswith("{")]
    for line in lines:
        if "error" in line:
            print(f"The driver failed at {line['cmd']}: {line['error']}")
            return 1
        for box in line.get("messages", []):
            print(f"Message box: {box['text']}")
        if line["cmd"] == "dump":
            print("The form shows:")
            print("\n".join(Dump(line).describe()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
