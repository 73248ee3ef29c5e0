# Sourced by the window's end-to-end scripts: checks of a screenshot
# $work/WHAT.ppm against the frames of $sample, through the window probe
# $probe; each script has its own fail function.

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
