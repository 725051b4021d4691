# Helpers shared by make-art.sh: colours, fonts, the brand mark, gradients and ridges.
# Everything is drawn with ImageMagick 6 (convert) and the two Python scripts beside this file.

ART=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FONT_CJK=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

# The palette of the whole skin.  The windows are dark ("#1C1C1E" in the layouts, "#2A272E" for
# the folder box with its "#515151" border); one accent runs from a clear-sky cyan to a deep blue.
C_BG='#1C1C1E'
C_PANEL='#1E1F23'      # lower panel of the install options window
C_FIELD='#2A272E'
C_LINE='#515151'
C_MUTED='#9A9AA2'
C_SKY='#4FD8F2'        # accent, light end
C_BLUE='#2F6BF2'       # accent, middle
C_DEEP='#2355EE'       # accent, dark end
C_BTN_A='#2A60F0'; C_BTN_B='#3A9CF5'      # main button, left to right
C_HOT_A='#3A72FF'; C_HOT_B='#4DB6FA'      # main button under the pointer
C_DIS='#34363E'                            # main button while disabled

# PNG files are written without time stamps so that two runs give the same bytes.
save_png() {  # save_png IN OUT: re-encode IN as a clean 32-bit PNG
  convert "$1" -strip -define png:exclude-chunks=date,time "PNG32:$2"
}

# vgrad W H colour@fraction... : a vertical gradient through several stops, PNG on stdout.
vgrad() {
  local w=$1 h=$2; shift 2
  local parts=() prev="" prevy=0 stop c f y
  for stop in "$@"; do
    c=${stop%@*}; f=${stop#*@}
    y=$(python3 -c "print(round($f*$h))")
    if [ -n "$prev" ] && [ $((y - prevy)) -gt 0 ]; then
      parts+=( "(" -size ${w}x$((y - prevy)) "gradient:$prev-$c" ")" )
    fi
    prev=$c; prevy=$y
  done
  convert "${parts[@]}" -append +repage png:-
}

# ridges IN PRESET OUT: lays the preset's mountain ranges over IN, farthest first, each filled
# from its crest colour down to the haze of its valley colour.
ridges() {
  local in=$1 preset=$2 out=$3 w h top base crest valley path
  read -r w h < <(identify -format '%w %h\n' "$in")
  convert "$in" "$out"
  python3 "$ART/ridges.py" "$preset" "$w" "$h" | while IFS='|' read -r top base crest valley path; do
    convert -size ${w}x${h} xc:"$valley" \
      \( -size ${w}x$((base - top)) gradient:"$crest-$valley" \) -geometry +0+$top -composite \
      \( -size ${w}x$((top > 0 ? top : 1)) xc:"$crest" \) -geometry +0+0 -composite \
      \( -size ${w}x${h} xc:black -fill white -draw "$path" \) -alpha off \
      -compose CopyOpacity -composite \
      "$out" +swap -compose Over -geometry +0+0 -composite "$out"
  done
}

# glow W H X Y R COLOUR STRENGTH OUT: a soft light (transparent black elsewhere) to be laid over
# a picture with Screen; quadratic fall-off so that its edge is never seen.
glow() {
  local w=$1 h=$2 x=$3 y=$4 r=$5 colour=$6 k=$7 out=$8
  convert -size ${w}x${h} xc:black \
    \( -size $((r * 2))x$((r * 2)) radial-gradient:white-black -evaluate pow 2.2 \
       -evaluate multiply "$k" \( +clone -fill "$colour" -colorize 100 \) -compose Multiply -composite \) \
    -compose Over -geometry +$((x - r))+$((y - r)) -composite "$out"
}

# mark SIZE OUT [ZOOM]: the brand mark, a rounded tile in the accent gradient holding a white
# cloud whose lower edge is cut by two peaks, the ranges rising into the cloud.  Drawn on a
# 100-unit grid at four times the size and reduced; small sizes zoom the cloud a little so that
# the peaks stay readable.
mark() {
  local size=$1 out=$2 zoom=${3:-1} big k t
  big=$((size * 4)); k=$(python3 -c "print($big/100)")
  t="scale $k,$k translate 50,62 scale $zoom,$zoom translate -50,-62"
  convert -size ${big}x${big} gradient:"$C_SKY-$C_DEEP" -distort SRT 30 -alpha set \
    \( -size ${big}x${big} xc:none -fill white -draw "scale $k,$k roundrectangle 0,0 100,100 22,22" \) \
    -compose DstIn -composite \
    \( -size ${big}x${big} xc:none -fill white \
       -draw "$t circle 50,43 50,63 circle 31,56 31,69 circle 70,53 70,68 roundrectangle 17,50 85,72 11,11" \
       \( -size ${big}x${big} xc:none -fill white -draw "$t polygon 6,100 34,61 46,74 64,50 96,100" \) \
       -compose DstOut -composite \) \
    -compose Over -composite -filter Lanczos -resize ${size}x${size} \
    -strip -define png:exclude-chunks=date,time "PNG32:$out"
}
