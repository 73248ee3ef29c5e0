# Sourced by the window's end-to-end scripts: the file they play, the end of
# the program $app_pid, the video area found in a screenshot, and checks of
# screenshots $work/WHAT.ppm against the frames of $sample through the
# window probe $probe. Each script has its own fail, and geometry, which sets
# the window's X, Y, WIDTH and HEIGHT.

# Sets sample to the first real file of the folder $samples, else the
# generated $demo.
pick_sample() {
  sample=$(find "$samples" -maxdepth 1 -type f \( -iname '*.cdxl' -o -iname '*.xl' \) 2>/dev/null | sort | head -n 1 || true)
  if [ -z "$sample" ]; then
    echo "$(basename "$0" .sh): no CDXL file in $samples, playing the demo instead"
    sample=$demo
  fi
}

# Waits for the program to end and checks its exit code.
expect_exit() {
  local what=$1 code=0
  for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$app_pid" || code=$?
  app_pid=
  [ "$code" -eq 0 ] || fail "$what: exit code $code, not 0"
}

# Waits until the window's size holds still: opening a file resizes it.
settle() {
  local before
  geometry
  for _ in $(seq 50); do
    before="$X $Y $WIDTH $HEIGHT"
    sleep 0.2
    geometry
    [ "$before" = "$X $Y $WIDTH $HEIGHT" ] && return
  done
}

# From the screenshot $work/WHAT.ppm of the empty window, its black video
# area's distances to the window's edges: sets left, top, right and bottom.
# The area takes all the room that the window gains.
measure_area() {
  local area_x area_y area_w area_h
  read -r area_x area_y area_w area_h < <("$probe" area "$work/$1.ppm" "$X" "$Y" "$WIDTH" "$HEIGHT")
  left=$((area_x - X)) top=$((area_y - Y))
  right=$((X + WIDTH - area_x - area_w)) bottom=$((Y + HEIGHT - area_y - area_h))
  [ "$area_w" -ge 320 ] && [ "$area_h" -ge 200 ] || fail "the video area is $area_w x $area_h, less than 320 x 200"
}

# Fails unless the rectangle (X Y W H) shows one of the file's frames scaled
# over it.
expect_picture() {
  local what=$1 match
  match=$("$probe" match "$sample" "$work/$what.ppm" "$2" "$3" "$4" "$5")
  # The probe forgives Qt's rounding to a neighbouring source pixel; a
  # picture of another shape or size, or in wrong colours, matches far less.
  [ "$match" -ge 98 ] || fail "$what: the picture matches the file's frames only to $match%"
  echo "$(basename "$0" .sh): $what: $4 x $5 match the file's frames to $match%"
}

# Fails unless the area (X Y W H) shows the picture at its own shape,
# centred, with black around it.
expect_fitted() {
  local what=$1 ax=$2 ay=$3 aw=$4 ah=$5 fx fy fw fh
  read -r fx fy fw fh < <("$probe" fit "$sample" "$ax" "$ay" "$aw" "$ah")
  expect_picture "$what" "$fx" "$fy" "$fw" "$fh"
  "$probe" black "$work/$what.ppm" "$ax" "$ay" $((fx - ax)) "$ah" &&
    "$probe" black "$work/$what.ppm" $((fx + fw)) "$ay" $((ax + aw - fx - fw)) "$ah" &&
    "$probe" black "$work/$what.ppm" "$ax" "$ay" "$aw" $((fy - ay)) &&
    "$probe" black "$work/$what.ppm" "$ax" $((fy + fh)) "$aw" $((ay + ah - fy - fh)) ||
    fail "$what: the area around the $fw x $fh picture is not black"
}

# Fails unless the window's video area, at the distances measure_area
# found, shows the picture as expect_fitted does.
expect_fitted_in_window() {
  expect_fitted "$1" $((X + left)) $((Y + top)) $((WIDTH - left - right)) $((HEIGHT - top - bottom))
}
