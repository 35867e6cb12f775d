#!/usr/bin/env python3
"""Writes the hand-made seeds of the fuzz corpora, one folder per target:

  image_file        one-pixel.lmt, copied from tests/fixtures/image (made by its make_ script)
  m2_calibration    a Moving Stage file (mode 0, 68 bytes) and a Real Time file (mode 1, 20 bytes)
  controller_image  the camera's controller image as the build writes it (argument: the build folder)
  scenario          a scenario using every section and a moving beam with a timed fault
  startup_config    the file start-up writes, and one with an extra member
  register_file     a register file as Save writes it, and a register script
  camera_status     a status block with serial "123456", firmware 1.70 and a 4-megapixel sensor
  pipe_request      a state byte, then requests in the wire form (UTF-16LE, NUL-ended)
  stage_reply       the stage's idle, busy and refused replies
  m2_beam_file      beam files of versions G, F and C without rows, one G file cut inside its
                    image, and a refused A file
  jig_reply         the jig's probe reply, the reply with more after it, and a wrong one
  stage_stream      a whole session of the stage's replies (0x01 between replies), one with a
                    reply cut short, and one with two lines in one reply
  jig_stream        lines answering the probe (0x01 between lines): the jig on the first, on the
                    second after another device, and on none
  settings_pages    none by hand: the settings_file corpus, merged (-merge=1) into it
  frame_conversion  a 12-byte head (bit depth, pixel factor, rotation and flip, IR / sensor /
                    gain flags, gain, first row, rows, whole-frame flag, dark mean and sigma),
                    then rows of a beam's stream: 12 bits cut after four rows, 10 bits binned
                    rotated 90 and flipped, IR and gain in a window, 8 bits rotated 270
  remote_links      the diameter link's stream, 0x01, the multi-camera link's: a diameter and
                    two answers, "nan", and both cut inside a message
  command_line      a service word, the qualification flag (lower case), a quoted image file,
                    and arguments (NUL between them) naming a beam file

The seeds the fuzzer itself kept (files named by their SHA-1) were merged in by
`scripts/fuzz --merge`. Run from anywhere: python3 tests/fuzz/corpus/make_seeds.py [BUILD_DIR]
"""
import json
import os
import shutil
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
top = os.path.normpath(os.path.join(here, "..", "..", ".."))


def write(target, name, data):
    folder = os.path.join(here, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def wire(text):
    return text.encode("utf-16-le") + b"\0\0"


# image_file
os.makedirs(os.path.join(here, "image_file"), exist_ok=True)
shutil.copyfile(os.path.join(top, "tests", "fixtures", "image", "one-pixel.lmt"),
                os.path.join(here, "image_file", "seed-one-pixel.lmt"))

# m2_calibration: int32 mode, float wavelength, focal length, reserved, lens-sensor distance,
# then in mode 0 six doubles.
write("m2_calibration", "seed-moving-stage.m2",
      struct.pack("<i4f6d", 0, 532.0, 120.0, 0.0, 140.0, 210.0, 205.0, 25.0, 480.0, 470.0, 12.5))
write("m2_calibration", "seed-real-time.m2", struct.pack("<i4f", 1, 1064.0, 250.0, 0.0, 260.0))

# controller_image: the image the build writes for the camera (lumetra_make_images), when a
# build directory is given as the first argument.
if len(sys.argv) > 1:
    os.makedirs(os.path.join(here, "controller_image"), exist_ok=True)
    shutil.copyfile(os.path.join(sys.argv[1], "Lumetra.img"),
                    os.path.join(here, "controller_image", "seed-camera.img"))

# scenario
write("scenario", "seed-every-section.json", json.dumps({
    "devices": [{
        "serial": "654321", "sensor": "4MP", "speed": "super", "max_fps": 45,
        "firmware": "1.70",
        "beam": {"x": 1024, "y": 1024, "major": 400, "minor": 300, "angle": 30,
                 "counts_per_ms": 40, "background": 40, "noise": 5, "seed": 7,
                 "path": [[900, 1024], [1100, 1024]]},
        "faults": [{"kind": "transfer_error", "after_frames": 3},
                   {"kind": "open_fail", "count": 2}],
    }]
}, indent=2))

# startup_config
write("startup_config", "seed-written.json",
      '{\n    "startup": {\n        "autoConnect": false,\n        "minimize": false,\n'
      '        "pipelineOn": true\n    }\n}\n')
write("startup_config", "seed-extra-member.json",
      '{"startup": {"autoConnect": true, "minimize": true, "pipelineOn": false, "x": 1}, "y": []}')

# register_file
lines = ["Version: 2", "FirmwareVersion: 1.70"]
for key in ["98_10", "99_10", "100_10", "101_10", "102_10", "103_10", "121_10", "98_12", "99_12",
            "100_12", "101_12", "102_12", "103_12", "121_12"]:
    lines.append("Register%s: %d" % (key, 17))
lines += ["SerialNumber: 123456", "CalibrationTime: 1765000000"]
write("register_file", "seed-saved.reg", "\r\n".join(lines) + "\r\n")
write("register_file", "seed-script.txt",
      "m_lpszRegisters[3] = 12\r\nm_lpszRegisters[0x10] = 0x7F\r\nm_lpszRegisters[300] = 1\r\n")

# camera_status: the identity is the block's bytes in reverse order from the end.
status = bytearray(256)
identity = bytearray(40)
identity[0] = 2                   # version
identity[2], identity[3] = 1, 70  # firmware 1.70
identity[17:23] = b"123456"
for k, b in enumerate(identity):
    status[255 - k] = b
status[125] = 100                 # the sensor kind: above 60 is the 4-megapixel sensor
write("camera_status", "seed-camera.bin", bytes(status))

# pipe_request
requests = ["*CAM", "*MEAEXPTIME", "*SNDMAN5000", "*CTLSTART", "*GV4", "*ACTBACK", "*MEANSMPL",
            "*CTLSTOP", "*NOTACOMMAND", ""]
write("pipe_request", "seed-session.bin", b"\x3f" + b"".join(wire(r) for r in requests))

# stage_reply
write("stage_reply", "seed-idle.txt", "@01 0 OK IDLE -- 1638400\r\n")
write("stage_reply", "seed-busy.txt", "@01 0 OK BUSY -- -56496\r\n")
write("stage_reply", "seed-refused.txt", "@01 0 RJ IDLE -- BADDATA\r\n")

# m2_beam_file: letter, int32 N, N rows (40 bytes from "E"), wavelength, focal length, camera
# byte ("D"), serial ("F", tagged UTF-16), focal choice ("G"), then N image records.
def tagged(text):
    units = text.encode("utf-16-le")
    return b"\xff\xfe\xff" + bytes([len(text)]) + units


write("m2_beam_file", "seed-g-empty.m2nvx",
      b"G" + struct.pack("<iffB", 0, 1064.0, 304.953369, 1) + tagged("123456") +
      struct.pack("<i", 2))
write("m2_beam_file", "seed-f-empty.m2nvx",
      b"F" + struct.pack("<iffB", 0, 632.8, 250.0, 0) + tagged("654321"))
write("m2_beam_file", "seed-c-empty.m2man", b"C" + struct.pack("<iff", 0, 1064.0, 0.0))
write("m2_beam_file", "seed-g-cut-image.m2nvx",
      b"G" + struct.pack("<i4d2f", 1, 190.5, 300.25, 280.5, 1.5, 12.5, 93.25) +
      struct.pack("<ffB", 1064.0, 304.953369, 1) + tagged("123456") + struct.pack("<ii", 2, 13))
write("m2_beam_file", "seed-a-refused.m2nvx", b"A" + struct.pack("<i", 0))
# jig_reply
write("jig_reply", "seed-probe.txt", "Q")
write("jig_reply", "seed-extra.txt", "QOK\r\n")
write("jig_reply", "seed-wrong.txt", "R")
# stage_stream: the replies of a presence check (twice), travel, position, speed and status
stage_session = [
    "@01 0 OK IDLE -- 51966\r\n", "@01 0 OK IDLE -- 51966\r\n", "@01 0 OK IDLE -- 1638400\r\n",
    "@01 0 OK IDLE -- 200000\r\n", "@01 0 OK IDLE -- 196608\r\n", "@01 0 OK BUSY -- 0\r\n",
    "@01 0 OK IDLE -- 0\r\n", "@01 0 OK BUSY -- 0\r\n", "@01 0 OK BUSY -- 0\r\n",
    "@01 0 OK IDLE -- 0\r\n", "@01 0 OK IDLE -- 409600\r\n",
]
write("stage_stream", "seed-session", "\x01".join(stage_session))
write("stage_stream", "seed-cut", "\x01".join(stage_session[:3] + ["@01 0 OK ID"]))
write("stage_stream", "seed-two-lines",
      "\x01".join(stage_session[:2] + [stage_session[2] + stage_session[3]] + stage_session[4:]))
# jig_stream
write("jig_stream", "seed-first", "QOK\r\n")
write("jig_stream", "seed-second", "R\x01Q")
write("jig_stream", "seed-none", "\x01x\x01?\x01")
# frame_conversion
def conversion_head(bits, factor, rotation, flip, flags, gain, first, rows, whole, dark_mean,
                    dark_sigma):
    return bytes([bits, factor, rotation | (flip << 2), flags, gain]) + \
        struct.pack("<HH", first, rows) + bytes([whole, dark_mean, dark_sigma])


beam_row = b"".join(struct.pack(">H", min(4095, int(3000 * 2.718 ** (-((i - 1024) / 200) ** 2))))
                    for i in range(2048))
write("frame_conversion", "seed-12bit-rows",
      conversion_head(2, 0, 0, 0, 0, 0, 0, 1087, 0, 0, 0) + beam_row * 4)
write("frame_conversion", "seed-10bit-binned-rot90-flip",
      conversion_head(1, 1, 1, 1, 2, 0, 0, 2047, 1, 0, 0) + beam_row[:2048] * 3)
write("frame_conversion", "seed-ir-gain-window",
      conversion_head(2, 0, 2, 3, 1 | 4, 16, 100, 64, 0, 40, 8) + beam_row * 2)
write("frame_conversion", "seed-8bit-rot270",
      conversion_head(0, 0, 3, 2, 0, 0, 0, 1087, 1, 0, 0) + beam_row)
# remote_links
write("remote_links", "seed-diameter", wire("1234.567890") + b"\x01" + wire("*CTLSTART") +
      wire("*CTLSTOP"))
write("remote_links", "seed-not-a-number", wire("nan") + b"\x01")
write("remote_links", "seed-cut", wire("812.5")[:5] + b"\x01" + wire("OK")[:3])
# command_line
write("command_line", "seed-service", "/NVXSERVICE")
write("command_line", "seed-qualification", "/qualification")
write("command_line", "seed-image", '"/home/user/beam one.lmt"')
write("command_line", "seed-beam-file", b"-platform\0xcb\0/data/scan.m2nvx")
