#!/bin/bash
# Draws every picture the installer carries, from scratch: the embedded images and icons in
# resources/ and the skin images in resources/skin/.  Needs ImageMagick 6 (convert), python3
# and the fonts-wqy-microhei package.  Run it from anywhere:
#
#   tools/art/make-art.sh
#
# and tools/art/mock-windows.sh afterwards to see the pictures put together as the windows show
# them, and tools/art/check-art.py to check sizes, frames and icon structure.
#
# Every picture is drawn here from geometric shapes and text; nothing is downloaded.  Two runs
# give the same files.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
ROOT=$(cd "$ART/../.." && pwd)
RES=$ROOT/resources
SKIN=$RES/skin
mkdir -p "$SKIN"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
cd "$TMP"

brand() {
  # The product mark at the centre of the windows (shown 96x96 at 252,152): an 80-pixel tile
  # floating in a faint halo of the accent colour, which the dark background lets glow.
  mark 80 tile80.png
  convert -size 96x96 xc:"$C_BLUE" \
    \( -size 96x96 xc:black -fill gray45 -draw "roundrectangle 10,13 86,89 18,18" -blur 0x5 \) \
    -alpha off -compose CopyOpacity -composite \
    tile80.png -geometry +8+8 -compose Over -composite mark96.png
  save_png mark96.png "$RES/oem.png"

  # The word mark in the top-left corner of every window: a small tile and the product name.
  mark 17 tile17.png 1.08
  convert -size 200x25 xc:none tile17.png -geometry +12+4 -composite \
    -font "$FONT_CJK" -pointsize 14 -fill white -annotate +36+18 '霁峦云电脑' lefttitle.png
  save_png lefttitle.png "$RES/lefttitle.png"

  # backgroundlogo.png (no layout names it): the full lock-up for a light-less backdrop, the mark
  # beside the name and the line that says what the product is.
  mark 88 mark88.png
  convert -size 360x120 xc:none mark88.png -geometry +12+16 -composite \
    -font "$FONT_CJK" -pointsize 38 -fill white -annotate +118+66 '霁峦云电脑' \
    -pointsize 16 -fill 'rgba(255,255,255,0.62)' -annotate +120+94 '云电脑 · 你的桌面，在云端' logo.png
  save_png logo.png "$SKIN/backgroundlogo.png"

  # Icons.  cloud.ico is the product's own icon (the desktop and start-menu shortcuts);
  # app.ico, the installer's windows, adds a small download badge at 48 and 32 pixels.
  mark 48 i48.png; mark 32 i32.png 1.06; mark 16 i16.png 1.12
  python3 "$ART/ico.py" "$RES/cloud.ico" i48.png i32.png i16.png
  local s k
  for s in 48 32; do
    mark $((s * 4)) big$s.png
    k=$(python3 -c "print($s * 4 / 100)")
    convert big$s.png -draw "scale $k,$k fill '#12306E' stroke white stroke-width 5 circle 77,77 77,98 \
        fill none stroke-width 7 stroke-linecap round stroke-linejoin round polyline 77,66 77,88 polyline 69,80 77,88 85,80" \
      -filter Lanczos -resize ${s}x${s} PNG32:b$s.png
  done
  python3 "$ART/ico.py" "$RES/app.ico" b48.png b32.png i16.png
}

backgrounds() {
  # background.png, under the check, progress, completion and start/update windows: near-black
  # with a faint blue light behind the product mark and low, dark ranges along the bottom.
  # Opaque everywhere: the progress and start/update layouts put white under it.
  vgrad 600 422 "$C_BG@0" '#1C1D21@0.6' '#1B1D23@1' > bg0.png
  glow 600 422 300 196 210 "$C_DEEP" 0.30 bgglow.png
  convert bg0.png bgglow.png -compose Screen -composite bg1.png
  ridges bg1.png window bg2.png
  convert bg2.png -ordered-dither o8x8,256 -depth 8 bg3.png
  save_png bg3.png "$SKIN/background.png"

  # background2.png, the lower panel of the install options window, stretched into
  # 0,312,600,522 (squeezed to 110 rows while the window is collapsed): one flat colour, so
  # that it looks the same at either height and the disabled button's corners match it, with a
  # faint light line where it meets the showcase above.
  convert -size 600x188 xc:"$C_PANEL" -fill 'rgba(255,255,255,0.06)' -draw 'rectangle 0,0 599,1' bgp.png
  save_png bgp.png "$SKIN/background2.png"

  # bg_down.jpg (no layout names it): a lower strip of a window with one low range.
  convert -size 600x110 xc:"$C_PANEL" bgd0.png
  ridges bgd0.png strip bgd1.png
  convert bgd1.png -strip -quality 90 "$SKIN/bg_down.jpg"

  # The wallpaper the client shows behind its start screen (2560x1440): the clouds part over
  # five ranges after rain, a warm light breaking through on the right, and the brand small in
  # the lower right corner.
  local W=2560 H=1440
  vgrad $W $H '#0B1428@0' '#1A2E57@0.24' '#46689A@0.47' '#A7BCD6@0.62' '#C9D5E2@1' > sky0.png
  glow $W $H $((W * 63 / 100)) $((H * 57 / 100)) $((H * 62 / 100)) '#FFE0B8' 1 skyglow.png
  convert sky0.png skyglow.png -compose Screen -composite sky1.png
  local w4=$((W / 4)) h4=$((H / 4))
  convert -size ${w4}x${h4} xc:none -fill white \
    -draw "ellipse $((w4 * 18 / 100)),$((h4 * 20 / 100)) $((w4 * 17 / 100)),$((h4 * 22 / 1000)) 0,360" \
    -draw "ellipse $((w4 * 31 / 100)),$((h4 * 26 / 100)) $((w4 * 12 / 100)),$((h4 * 15 / 1000)) 0,360" \
    -draw "ellipse $((w4 * 79 / 100)),$((h4 * 15 / 100)) $((w4 * 15 / 100)),$((h4 * 18 / 1000)) 0,360" \
    -draw "ellipse $((w4 * 91 / 100)),$((h4 * 22 / 100)) $((w4 * 10 / 100)),$((h4 * 12 / 1000)) 0,360" \
    -draw "ellipse $((w4 * 50 / 100)),$((h4 * 36 / 100)) $((w4 * 21 / 100)),$((h4 * 14 / 1000)) 0,360" \
    -blur 0x$((h4 / 45)) -channel A -evaluate multiply 0.26 +channel -resize ${W}x${H}! clouds.png
  convert sky1.png clouds.png -compose Over -composite sky2.png
  ridges sky2.png wallpaper wall0.png
  mark 64 wallmark.png
  convert wall0.png \
    \( wallmark.png -channel A -evaluate multiply 0.9 +channel \) -geometry +$((W - 330))+$((H - 124)) -composite \
    -font "$FONT_CJK" -pointsize 30 -fill 'rgba(255,255,255,0.88)' -annotate +$((W - 250))+$((H - 81)) '霁峦云电脑' \
    -pointsize 15 -fill 'rgba(255,255,255,0.55)' -annotate +$((W - 250))+$((H - 60)) '你的桌面，在云端' \
    -ordered-dither o8x8,256 -depth 8 wall1.png
  convert wall1.png -alpha off -strip -define png:exclude-chunks=date,time -define png:compression-level=9 \
    "PNG24:$RES/boot_background_game.png"
}

# button W H COLOUR_A COLOUR_B OUT [UNDERLAY]: the main button face, 4-pixel corners, a gradient
# from left to right and a faint highlight along the top edge.  With UNDERLAY the corners are
# filled with that colour instead of being transparent.
button() {
  local w=$1 h=$2 a=$3 b=$4 out=$5 under=${6:-none}
  convert -size ${h}x${w} gradient:"$a-$b" -rotate -90 -alpha set \
    \( -size ${w}x${h} xc:none -fill white -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) 4,4" \) \
    -compose DstIn -composite \
    \( -size ${w}x${h} xc:none -fill 'rgba(255,255,255,0.16)' -draw "roundrectangle 1,0 $((w - 2)),1 1,1" \) \
    -compose Over -composite \
    \( -size ${w}x${h} xc:"$under" \) +swap -compose Over -composite "$out"
  save_png "$out" "$out"
}

# glyph SIZE OUT MVG: a small line drawing made at eight times the size and reduced, so that
# its strokes are smooth at 13 or 16 pixels.  The MVG uses a grid of SIZE units.
glyph() {
  local size=$1 out=$2 mvg=$3 big=$(($1 * 8))
  convert -size ${big}x${big} xc:none -draw "scale 8,8 $mvg" -filter Box -resize ${size}x${size} "$out"
  save_png "$out" "$out"
}

widgets() {
  # The main button ("快速安装", "立即体验", "升级" ...; white text is drawn on it).
  button 200 50 "$C_BTN_A" "$C_BTN_B" "$SKIN/btn_normal.png"
  button 200 50 "$C_HOT_A" "$C_HOT_B" "$SKIN/btn_hot.png"
  # Disabled until the agreement is ticked.  A disabled button is painted over a light grey
  # fill, so this face is opaque, its corners in the colour of the panel it sits on.
  button 200 50 "$C_DIS" "$C_DIS" "$SKIN/btn_dis.png" "$C_PANEL"
  # The same three states at a compact size (mainbutton_n/o/d; no layout uses them yet).
  button 120 36 "$C_BTN_A" "$C_BTN_B" "$SKIN/mainbutton_n.png"
  button 120 36 "$C_HOT_A" "$C_HOT_B" "$SKIN/mainbutton_o.png"
  button 120 36 "$C_DIS" "$C_DIS" "$SKIN/mainbutton_d.png" "$C_PANEL"

  # The browse button beside the folder box: the box's own dark face and border, a folder and
  # "浏览"; under the pointer the border and the folder take the accent colour.
  local state fill border ink folder
  for state in normal hot; do
    if [ $state = normal ]; then fill=$C_FIELD; border=$C_LINE; ink='#C9C9CF'; folder='#C9C9CF'
    else fill='#322F38'; border=$C_BTN_B; ink=white; folder=$C_SKY; fi
    convert -size 240x128 xc:none -fill "$fill" -stroke "$border" -strokewidth 4 \
      -draw "roundrectangle 2,2 237,125 16,16" -stroke none -fill "$folder" \
      -draw "path 'M 40,42 L 62,42 L 70,50 L 100,50 Q 104,50 104,54 L 104,86 Q 104,90 100,90 L 40,90 Q 36,90 36,86 L 36,46 Q 36,42 40,42 Z'" \
      -fill "$fill" -draw "rectangle 42,58 98,84" -fill "$folder" -draw "rectangle 46,62 94,80" \
      -filter Box -resize 60x32 \
      -font "$FONT_CJK" -pointsize 13 -fill "$ink" -annotate +29+21 '浏览' pb.png
    save_png pb.png "$SKIN/btn_path_$state.png"
  done

  # Close and minimise, 13x13, over both the showcase and the dark background.
  glyph 13 "$SKIN/close_n.png" "stroke '$C_MUTED' stroke-width 1.5 stroke-linecap round line 2.5,2.5 10.5,10.5 line 10.5,2.5 2.5,10.5"
  glyph 13 "$SKIN/close_o.png" "stroke white stroke-width 1.7 stroke-linecap round line 2.5,2.5 10.5,10.5 line 10.5,2.5 2.5,10.5"
  glyph 13 "$SKIN/min.png" "stroke '$C_MUTED' stroke-width 1.5 stroke-linecap round line 2.5,6.5 10.5,6.5"
  glyph 13 "$SKIN/min_o.png" "stroke white stroke-width 1.7 stroke-linecap round line 2.5,6.5 10.5,6.5"

  # The agreement check box, 16x16.
  glyph 16 "$SKIN/unchecked.png" "fill 'rgba(255,255,255,0.05)' stroke '#8A8A92' stroke-width 1 roundrectangle 1.5,1.5 14.5,14.5 3,3"
  convert -size 16x16 gradient:"$C_BTN_B-$C_BTN_A" -alpha set \
    \( "$SKIN/unchecked.png" -alpha extract \) \
    \( -size 16x16 xc:black -fill white -draw "roundrectangle 1,1 15,15 3.5,3.5" \) -delete 1 \
    -alpha off -compose CopyOpacity -composite ck0.png
  glyph 16 ck1.png "fill none stroke white stroke-width 1.8 stroke-linecap round stroke-linejoin round polyline 4.5,8.2 7,10.8 11.8,5.4"
  convert ck0.png ck1.png -compose Over -composite ck.png
  save_png ck.png "$SKIN/checked.png"

  # The completion mark next to "安装完成": a round accent badge with a check.
  glyph 16 cp0.png "fill '$C_BLUE' circle 8,8 8,0.6"
  convert -size 16x16 gradient:"$C_SKY-$C_DEEP" -alpha set \( cp0.png -alpha extract \) \
    -alpha off -compose CopyOpacity -composite cp1.png
  convert cp1.png ck1.png -compose Over -composite cp.png
  save_png cp.png "$SKIN/Complete.png"

  # Arrows after "自定义安装" (down: open the folder choice) and "收起" (up: close it), 8x6.
  glyph 8 e0.png "fill none stroke 'rgba(255,255,255,0.9)' stroke-width 1.3 stroke-linecap round stroke-linejoin round polyline 1.2,1.8 4,4.4 6.8,1.8"
  convert e0.png -crop 8x6+0+0 +repage ex.png; save_png ex.png "$SKIN/expand.png"
  convert ex.png -flip rd.png; save_png rd.png "$SKIN/reduce.png"

  # custom.png: the "custom install" sign, three sliders; undouser.png: a person with a turning
  # arrow, for going back to another account.  No layout uses them yet.
  glyph 16 "$SKIN/custom.png" "stroke '#C9C9CF' stroke-width 1.2 stroke-linecap round line 2,4 14,4 line 2,8 14,8 line 2,12 14,12 stroke none fill white circle 5,4 5,6 circle 11,8 11,10 circle 7,12 7,14"
  glyph 16 "$SKIN/undouser.png" "fill '#C9C9CF' circle 6.5,4.8 6.5,7.6 path 'M 1.5,15 Q 1.5,9.4 6.5,9.4 Q 8.6,9.4 9.8,10.4 Q 8.4,11.8 8.4,13.6 L 8.4,15 Z' fill none stroke '$C_SKY' stroke-width 1.3 stroke-linecap round path 'M 15,15 Q 15,10 11.4,10' fill '$C_SKY' stroke none path 'M 9,10 L 12,7.8 L 12,12.2 Z'"

  # The progress fill, 10x22, stretched over the filled part of a 5-pixel bar: the accent from
  # deep blue (start) to clear-sky cyan (the front), brighter along its upper half.
  convert -size 22x10 gradient:"$C_DEEP-$C_SKY" -rotate -90 \
    \( -size 10x22 gradient:'rgba(255,255,255,0.22)-rgba(255,255,255,0)' \) -compose Over -composite pr.png
  save_png pr.png "$SKIN/progress.png"

  # The drop shadow, a nine-grid of 246x173 with the window's place at 23,13 - 223,140 left
  # empty: soft, deeper below the window than above it.
  convert -size 246x173 xc:none -fill 'rgba(0,0,0,0.8)' -draw "roundrectangle 25,21 220,146 6,6" \
    -channel A -blur 0x8 +channel \
    \( -size 246x173 xc:none -fill black -draw "rectangle 23,13 222,139" \) \
    -compose DstOut -composite sh.png
  save_png sh.png "$SKIN/shadow.png"
}

spinners() {
  # environment.gif, 20x20, shown at 290,267 of the check window while the machine and the
  # service are checked: a comet of the accent colour running once round a faint ring in 18
  # steps of 20 degrees.  Every frame carries the background it covers, so the ring has smooth
  # edges without GIF transparency; the delay is 0, which the window plays as 100 ms per frame.
  convert "$SKIN/background.png" -crop 20x20+290+267 +repage spinbg.png
  local mvg="fill none stroke 'rgba(255,255,255,0.10)' stroke-width 2.2 circle 10,10 10,3" i a0 a1 alpha
  for i in $(seq 0 9); do
    a0=$((i * 15)); a1=$((a0 + 16))
    alpha=$(python3 -c "print(round((($i + 1) / 10) ** 1.6, 3))")
    mvg+=" stroke 'rgba(79,216,242,$alpha)' stroke-linecap round path 'M $(python3 -c "
import math
r=7
a0=math.radians($a0 - 90); a1=math.radians($a1 - 90)
print('%.3f,%.3f A 7,7 0 0,1 %.3f,%.3f' % (10 + r*math.cos(a0), 10 + r*math.sin(a0), 10 + r*math.cos(a1), 10 + r*math.sin(a1)))")'"
  done
  convert -size 160x160 xc:none -draw "scale 8,8 $mvg" spin0.png
  local frames=()
  for i in $(seq 0 17); do
    convert spin0.png -distort SRT $((i * 20)) -filter Box -resize 20x20 spinbg.png +swap \
      -compose Over -composite -alpha off spin$i.png
    frames+=(spin$i.png)
  done
  convert -delay 0 -loop 0 "${frames[@]}" +dither -colors 64 "$SKIN/environment.gif"

  # init.gif (no layout uses it yet): three dots taking the light in turn, for a short wait on
  # the dark background; 12 frames of 80 ms.
  frames=()
  for i in $(seq 0 11); do
    local m="" d
    for d in 0 1 2; do
      alpha=$(python3 -c "
import math
p = ($i / 12.0 - $d / 6.0) % 1.0
print(round(0.25 + 0.75 * max(0.0, math.cos(p * math.tau)) ** 2, 3))")
      m+=" fill 'rgba(79,216,242,$alpha)' circle $((6 + d * 12)),6 $((6 + d * 12)),9"
    done
    convert -size 36x12 xc:"$C_BG" -draw "$m" dot$i.png
    frames+=(dot$i.png)
  done
  convert -delay 8 -loop 0 "${frames[@]}" +dither -colors 64 "$SKIN/init.gif"
}

# slide N PRESET SKY_TOP SKY_MID SKY_LOW GLOW_X TITLE SUBTITLE ART_MVG OUT: one 600x312 picture of
# the showcase.  The brand sits at the top left as in every other window (the progress window
# lays the showcase over its own word mark), the top right stays calm for the close button,
# the words stand on the left and a drawing in frosted glass on the right.
GLASS="fill 'rgba(255,255,255,0.12)' stroke 'rgba(255,255,255,0.88)' stroke-width 2"
slide() {
  local n=$1 preset=$2 top=$3 mid=$4 low=$5 gx=$6 title=$7 sub=$8 art=$9 out=${10}
  vgrad 600 312 "$top@0" "$mid@0.45" "$low@0.72" "$low@1" > s0.png
  glow 600 312 "$gx" 190 190 '#FFE6C8' 0.75 sglow.png
  convert s0.png sglow.png -compose Screen -composite s1.png
  ridges s1.png "$preset" s2.png
  local dots="" i x=40
  for i in 1 2 3 4; do
    if [ $i = "$n" ]; then dots+=" fill white roundrectangle $x,186 $((x + 18)),190 2,2"; x=$((x + 24))
    else dots+=" fill 'rgba(255,255,255,0.4)' roundrectangle $x,186 $((x + 4)),190 2,2"; x=$((x + 10)); fi
  done
  convert s2.png "$RES/lefttitle.png" -geometry +0+0 -composite \
    -fill "$C_SKY" -draw "roundrectangle 40,86 64,89 1.5,1.5" \
    -font "$FONT_CJK" -pointsize 28 -fill white -stroke white -strokewidth 0.6 -annotate +40+128 "$title" \
    -stroke none -pointsize 14 -fill 'rgba(255,255,255,0.8)' -annotate +40+160 "$sub" \
    -draw "$dots" -draw "$art" "$out"
}

showcase() {
  # 1. The brand: the mark large, in a halo with two rings going out from it.
  mark 96 big96.png
  local art1="fill none stroke 'rgba(255,255,255,0.16)' stroke-width 1.5 circle 452,122 452,48 stroke 'rgba(255,255,255,0.08)' circle 452,122 452,22"
  slide 1 slide-dawn '#14254A' '#3F6397' '#C4D2E2' 470 '霁峦云电脑' '雨后初霁，你的桌面在云端' "$art1" f1a.png
  convert f1a.png \( -size 600x312 xc:"$C_SKY" \( -size 600x312 xc:black -fill gray40 -draw "roundrectangle 410,84 494,168 22,22" -blur 0x12 \) -alpha off -compose CopyOpacity -composite \) \
    -compose Over -composite big96.png -geometry +404+74 -composite f1.png

  # 2. Computing power in the cloud: a screen with windows and a rising chart, fed by a cloud.
  local art2="$GLASS roundrectangle 340,62 548,190 8,8 \
    fill 'rgba(255,255,255,0.88)' stroke none path 'M 436,190 L 452,190 L 458,210 L 430,210 Z' roundrectangle 408,209 480,214 2,2 \
    fill 'rgba(255,255,255,0.18)' stroke 'rgba(255,255,255,0.6)' stroke-width 1 roundrectangle 356,80 440,174 4,4 \
    fill 'rgba(255,255,255,0.55)' stroke none roundrectangle 364,90 412,94 2,2 roundrectangle 364,102 430,106 2,2 roundrectangle 364,114 400,118 2,2 \
    fill '$C_SKY' roundrectangle 456,150 468,174 2,2 roundrectangle 474,136 486,174 2,2 roundrectangle 492,118 504,174 2,2 roundrectangle 510,98 522,174 2,2 \
    fill none stroke white stroke-width 2 stroke-linecap round stroke-linejoin round polyline 458,136 480,120 498,104 528,84 \
    fill white stroke none circle 528,84 528,87"
  slide 2 slide-day '#11264F' '#35649E' '#B8CDE3' 200 '云端算力，即开即用' '高性能云主机，无需升级你的硬件' "$art2" f2a.png
  convert -size 600x312 xc:none -fill white \
    -draw "circle 540,52 540,66 circle 526,60 526,70 circle 555,60 555,70 roundrectangle 516,56 566,72 8,8" c2.png
  convert f2a.png \( c2.png -channel A -evaluate multiply 0.95 +channel \) -compose Over -composite f2.png

  # 3. Every device: a laptop, a tablet and a phone showing the same desktop.
  local art3="$GLASS roundrectangle 350,88 494,178 6,6 \
    fill 'rgba(255,255,255,0.88)' stroke none path 'M 334,182 L 510,182 L 502,194 Q 500,196 496,196 L 348,196 Q 344,196 342,194 Z' \
    $GLASS fill 'rgba(40,60,110,0.55)' roundrectangle 470,104 540,204 8,8 roundrectangle 318,128 358,204 7,7 \
    fill 'rgba(255,255,255,0.88)' stroke none roundrectangle 498,110 512,112 1,1 roundrectangle 332,133 344,135 1,1 \
    fill none stroke 'rgba(255,255,255,0.55)' stroke-width 2 stroke-linecap round path 'M 404,66 Q 422,54 440,66' path 'M 394,56 Q 422,36 450,56'"
  slide 3 slide-dusk '#191A40' '#4A4C86' '#CDBFD6' 140 '多端接入，随处延续' '电脑、平板、手机，桌面一路跟随' "$art3" f3a.png
  mark 30 m30.png; mark 24 m24.png; mark 16 m16.png 1.12
  convert f3a.png m30.png -geometry +407+118 -composite m24.png -geometry +493+142 -composite \
    m16.png -geometry +330+158 -composite f3.png

  # 4. Data kept safe: a shield with a check, the cloud's own keys.
  local art4="fill 'rgba(255,255,255,0.14)' stroke 'rgba(255,255,255,0.9)' stroke-width 2 stroke-linejoin round \
    path 'M 448,56 L 506,78 L 506,126 Q 506,176 448,204 Q 390,176 390,126 L 390,78 Z' \
    fill 'rgba(79,216,242,0.22)' stroke none path 'M 448,70 L 494,87 L 494,126 Q 494,166 448,190 Z' \
    fill none stroke white stroke-width 6 stroke-linecap round stroke-linejoin round polyline 424,128 442,146 474,110 \
    fill none stroke 'rgba(255,255,255,0.35)' stroke-width 1.5 stroke-dasharray 3,5 circle 448,130 448,30"
  slide 4 slide-night '#0A1226' '#223A66' '#8DA3C4' 448 '数据在云，安心无忧' '加密传输，云端存储，设备丢了桌面还在' "$art4" f4.png

  convert -delay 300 -loop 0 f1.png f2.png f3.png f4.png -dither FloydSteinberg -colors 256 "$SKIN/playPhoto.gif"
}

brand
backgrounds
widgets
spinners
showcase
