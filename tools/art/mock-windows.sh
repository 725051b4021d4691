#!/bin/bash
# Puts the skin's pictures together the way the installer's windows show them, for judging the
# look without running the installer: one PNG per window state in the folder given (default
# /tmp/art-mock).  Positions, colours and texts follow the window layouts; text is drawn with
# WenQuanYi Micro Hei in place of the layouts' face.  Each window is shown on a piece of the
# wallpaper with its drop shadow, where it has one, and its 4-pixel rounded corners.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
ROOT=$(cd "$ART/../.." && pwd)
RES=$ROOT/resources
SKIN=$RES/skin
OUT=${1:-/tmp/art-mock}
mkdir -p "$OUT"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
cd "$TMP"

convert "$SKIN/playPhoto.gif[0]" play0.png
convert "$SKIN/playPhoto.gif[1]" play1.png
convert "$SKIN/environment.gif[3]" env.png

# text IMG X1 Y1 X2 Y2 SIZE COLOUR GRAVITY TEXT: draws TEXT inside the rectangle.
text() {
  local img=$1 x1=$2 y1=$3 x2=$4 y2=$5 size=$6 colour=$7 gravity=$8 words=$9
  convert -size $((x2 - x1))x$((y2 - y1)) xc:none -font "$FONT_CJK" -pointsize "$size" -fill "$colour" \
    -gravity "$gravity" -annotate +0+0 "$words" t.png
  convert "$img" t.png -geometry +$x1+$y1 -compose Over -composite "$img"
}
# put IMG PICTURE X Y [WxH]: lays a picture (stretched to WxH when given) at X,Y.
put() {
  local img=$1 pic=$2 x=$3 y=$4 size=${5:-}
  if [ -n "$size" ]; then convert "$pic" -resize "$size!" p.png; else cp "$pic" p.png; fi
  convert "$img" p.png -geometry +$x+$y -compose Over -composite "$img"
}
# frame IMG OUT SHADOW: rounds the corners, adds the image shadow (nine-grid 23,13,23,33) or
# none, and sets the window on a piece of the wallpaper.
frame() {
  local img=$1 out=$2 shadow=$3 w h
  read -r w h < <(identify -format '%w %h\n' "$img")
  convert "$img" \( -size ${w}x${h} xc:black -fill white -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) 2,2" \) \
    -alpha off -compose CopyOpacity -composite win.png
  local sw=$((w + 46)) sh=$((h + 46))
  convert "$RES/boot_background_game.png" -crop $((sw + 80))x$((sh + 80))+1200+620 +repage desk.png
  if [ "$shadow" = yes ]; then
    local S=$SKIN/shadow.png cw=$((w)) ch=$((h))
    convert -size ${sw}x${sh} xc:none \
      \( "$S" -crop 23x13+0+0 \) -geometry +0+0 -composite \
      \( "$S" -crop 200x13+23+0 -resize ${cw}x13! \) -geometry +23+0 -composite \
      \( "$S" -crop 23x13+223+0 \) -geometry +$((23 + cw))+0 -composite \
      \( "$S" -crop 23x127+0+13 -resize 23x${ch}! \) -geometry +0+13 -composite \
      \( "$S" -crop 23x127+223+13 -resize 23x${ch}! \) -geometry +$((23 + cw))+13 -composite \
      \( "$S" -crop 23x33+0+140 \) -geometry +0+$((13 + ch)) -composite \
      \( "$S" -crop 200x33+23+140 -resize ${cw}x33! \) -geometry +23+$((13 + ch)) -composite \
      \( "$S" -crop 23x33+223+140 \) -geometry +$((23 + cw))+$((13 + ch)) -composite sh.png
    convert desk.png sh.png -geometry +40+40 -composite desk.png
  fi
  convert desk.png win.png -geometry +63+53 -composite "$out"
}

# Check window.
convert "$SKIN/background.png" c.png
put c.png "$RES/lefttitle.png" 0 0; put c.png "$RES/oem.png" 252 152; put c.png env.png 290 267
text c.png 200 270 400 340 18 white center '安装环境检测中'
frame c.png "$OUT/check.png" no

# Completion window.
convert "$SKIN/background.png" d.png
put d.png "$RES/lefttitle.png" 0 0; put d.png "$RES/oem.png" 252 152
put d.png "$SKIN/Complete.png" 240 280
text d.png 205 275 400 300 16 white center '安装完成'
put d.png "$SKIN/close_n.png" 577 10
put d.png "$SKIN/btn_normal.png" 200 340; text d.png 200 340 400 390 20 white center '立即体验'
frame d.png "$OUT/complete.png" no

# Install options window, collapsed, agreement not ticked: the button is disabled.
install_window() {
  local img=$1 h=$2 ticked=$3 hot=${4:-no}
  convert -size 600x$h xc:white "$img"
  put "$img" "$SKIN/background2.png" 0 312 600x$(( h == 422 ? 110 : 188 ))
  put "$img" play0.png 0 0
  put "$img" "$SKIN/close_n.png" 577 10
  if [ "$ticked" = yes ]; then
    if [ "$hot" = yes ]; then put "$img" "$SKIN/btn_hot.png" 200 340; else put "$img" "$SKIN/btn_normal.png" 200 340; fi
  else
    convert "$img" -fill '#F5F5F5' -draw "roundrectangle 200,340 399,389 1,1" "$img"
    put "$img" "$SKIN/btn_dis.png" 200 340
  fi
  text "$img" 200 340 400 390 18 white center '快速安装'
  local oy=$(( h == 422 ? 393 : 471 )) py=$(( h == 422 ? 390 : 468 ))
  put "$img" "$SKIN/$([ "$ticked" = yes ] && echo checked || echo unchecked).png" 26 $oy
  text "$img" 48 $py 148 $((py + 20)) 14 white west '同意用户协议'
  if [ "$h" = 422 ]; then
    text "$img" 500 390 580 410 14 white west '自定义安装'
    put "$img" "$SKIN/expand.png" 573 398
  else
    convert "$img" -fill "$C_FIELD" -stroke '#515151' -draw "roundrectangle 92,414 441,445 1,1" "$img"
    text "$img" 96 417 438 443 14 white west 'D:\\Program Files\\ViviVadaZeduz\\'
    put "$img" "$SKIN/btn_path_normal.png" 450 414
    text "$img" 540 468 580 488 14 white west '收起'
    put "$img" "$SKIN/reduce.png" 573 476
  fi
}
install_window i1.png 422 no; frame i1.png "$OUT/install.png" yes
install_window i2.png 422 yes yes; frame i2.png "$OUT/install-ticked-hot.png" yes
install_window i3.png 500 yes; frame i3.png "$OUT/install-expanded.png" yes

# Progress window, 37 % downloaded.
convert -size 600x422 xc:white g.png
put g.png "$SKIN/background.png" 0 0
put g.png "$RES/lefttitle.png" 0 0; put g.png "$RES/oem.png" 252 152
put g.png play1.png 0 0
put g.png "$SKIN/progress.png" 0 312 222x5
text g.png 0 325 600 355 16 white center '37%'
text g.png 0 355 600 385 16 white center '正在下载客户端程序，请稍后...'
frame g.png "$OUT/progress.png" yes

# Start/upgrade/repair window, upgrade form.
convert -size 600x422 xc:white u.png
put u.png "$SKIN/background.png" 0 0
put u.png "$RES/lefttitle.png" 0 0; put u.png "$RES/oem.png" 252 152
text u.png 0 270 600 300 18 white center '云电脑需要升级'
put u.png "$SKIN/close_n.png" 577 10
put u.png "$SKIN/btn_normal.png" 200 310; text u.png 200 310 400 360 18 white center '升级'
frame u.png "$OUT/start-update.png" yes
ls "$OUT"
