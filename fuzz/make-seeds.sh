#!/usr/bin/env bash
# Regenerates the seed corpora in fuzz/corpus/ (small, deterministic files).
# Needs sox and python3. The generated files are committed; run this only to
# change the seeds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
corpus="$here/corpus"
rm -rf "$corpus"
mkdir -p "$corpus"/{fuzz_wave_extract,fuzz_load_config,fuzz_feature_file,fuzz_model_file,fuzz_class_registry}

# Waveforms: short sines (no dither, so every run gives the same bytes) at the
# working rate, at rates that are converted, in other containers and encodings;
# no comment chunk, which would carry the date.
wave="$corpus/fuzz_wave_extract"
sox -D -n -r 8005 -c 1 -b 16 "$wave/mono_8005.wav" synth 0.1 sine 440
sox -D -n -r 16000 -c 1 -b 16 "$wave/mono_16000.wav" synth 0.05 sine 300
sox -D -n -r 8000 -c 2 -b 16 "$wave/stereo_8000.wav" synth 0.05 sine 500 sine 700
sox -D -n -r 11025 -c 1 -b 8 -e u-law "$wave/ulaw_11025.au" synth 0.1 sine 440
sox -D -n -r 22050 -c 1 -b 32 -e floating-point "$wave/float_22050.wav" synth 0.02 sine 1000
sox -D -n -r 8000 -c 1 -b 16 "$wave/mono_8000.flac" synth 0.2 sine 440
sox -D -n -r 44100 -c 1 -b 24 --comment "" "$wave/mono_44100_24bit.aiff" synth 0.01 sine 440
sox -D -n -r 8005 -c 1 -b 16 "$wave/shorter_than_a_frame.wav" synth 0.01 sine 440
head -c 44 "$wave/mono_8005.wav" > "$wave/header_only.wav"

python3 - "$corpus" <<'PY'
import math, pathlib, sys

corpus = pathlib.Path(sys.argv[1])

def write(target, name, data):
    (corpus / target / name).write_bytes(data.encode() if isinstance(data, str) else data)

# Configuration files.
write("fuzz_load_config", "two_users.xml", """<?xml version="1.0"?>
<SAS>
  <User>
    <Id>alice</Id>
    <TrainFile>
      <Filename>/srv/voices/train/alice1.text</Filename>
      <CRC>40213</CRC>
    </TrainFile>
    <TrainFile>
      <Filename>/srv/voices/train/alice2.text</Filename>
      <CRC>118</CRC>
    </TrainFile>
  </User>
  <User>
    <Id>bob</Id>
  </User>
</SAS>
""")
write("fuzz_load_config", "empty.xml", '<?xml version="1.0"?>\n<SAS/>\n')
write("fuzz_load_config", "texts.xml", """<?xml version="1.0" encoding="UTF-8"?>
<!-- comment before the root -->
<SAS><User><Id> </Id><TrainFile><Filename><![CDATA[/a&b/<c>.text]]></Filename><CRC>&#49;&amp;2</CRC></TrainFile></User>
<User><Id>Z\u00fcrich \u65e5\u672c</Id></User></SAS>
""")
write("fuzz_load_config", "malformed_user.xml",
      "<SAS><User><Id>a</Id></User><User><TrainFile/></User><User><Id>c</Id></User></SAS>")

# Feature files as the front-end writes them: 45 values per line, "%5.3f  ".
def feature_line(t, seed):
    values = [3.0 * math.sin(0.37 * t * (k + 1) + seed) * (1 + k % 5) for k in range(45)]
    return "".join("%5.3f  " % v for v in values) + "\n"

first = "".join(feature_line(t, 0.0) for t in range(12))
second = "".join(feature_line(t, 1.3) for t in range(9))
write("fuzz_feature_file", "two_files.mfc", first + "\0" + second)
write("fuzz_feature_file", "one_file.mfc", first)
write("fuzz_feature_file", "colons_and_crlf.mfc",
      "".join(":".join(str(v) for v in range(t, t + 15)) + "\r\n" for t in range(6)))
write("fuzz_feature_file", "short_lines.mfc", "1 2 3\n\n4 5\n")

# Model files and model lists.
def scientific(v):
    return "%e " % v

mean = "mean " + "".join(scientific(0.1 * k - 1.0) for k in range(45)) + "\n"
covar = "covar " + "".join(scientific(0.5 + 0.25 * k) for k in range(45)) + "\n"
write("fuzz_model_file", "model.text", mean + covar + mean + covar)
write("fuzz_model_file", "ml1.text", "1 speaker\n")
write("fuzz_model_file", "list.text", "3 a\n1 b\n0 c\n2d\n+4 e")
write("fuzz_model_file", "odd_numbers.text", "mean 1\ncovar 0x1p3 inf nan -0 1e400 .5e-3 junk\n")

# Class registries.
write("fuzz_class_registry", "registry.xml", """<?xml version="1.0" encoding="UTF-8"?>
<classregistry version="1">
  <class clsid="{3D402CEA-EAFE-4FAA-8593-6310553D0C7D}" library="/home/u/.local/share/Vocaproof/vocaproof.so"
         threading-model="Apartment" progid="VOCAPROOF.VocaproofCtrl.1" user-type-name="Vocaproof Control"
         help="Vocaproof Control" typelib="{6BF46721-AE50-4B3E-AF7F-AB2FE4B803F9}" typelib-version="1.0"
         misc-status="0x00020491" toolbox-bitmap="1" insertable="false" control="true"/>
  <progid name="VOCAPROOF.VocaproofCtrl.1" clsid="{3D402CEA-EAFE-4FAA-8593-6310553D0C7D}"/>
  <typelib id="{6BF46721-AE50-4B3E-AF7F-AB2FE4B803F9}" version="1.0" locale="1033" flags="2"
           library="/home/u/.local/share/Vocaproof/vocaproof.so" help="Vocaproof module" help-file="Vocaproof.hlp"/>
  <interface iid="{A3A9DD46-9A20-45D1-B8D2-F9E3FB8FEEC7}" name="_DVocaproof" help="Dispatch interface"
             typelib="{6BF46721-AE50-4B3E-AF7F-AB2FE4B803F9}" typelib-version="1.0"/>
  <future-element anything="goes"/>
</classregistry>
""")
write("fuzz_class_registry", "empty.xml", '<classregistry version="1"/>\n')
write("fuzz_class_registry", "bad_number.xml",
      '<classregistry><typelib id="{6BF46721-AE50-4B3E-AF7F-AB2FE4B803F9}" locale="0x" flags="12x"/></classregistry>')
PY
