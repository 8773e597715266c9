# The parts of the intro's manual page of its own (roff), for page.6.in.
set(MAN_SUMMARY "a VGA demo: a scrolling advert among flying stars")
set(MAN_OTHER cycler)
set(MAN_DESCRIPTION [=[
.B intro
scrolls a red, two-shade bitmap-font advert for three bulletin boards through a band across
the middle of the screen, while 250 stars fly at the viewer and brighten as they come nearer.
The text repeats for as long as the program runs.
Esc fades the whole picture to black over 64 frames, returns to the text screen, prints the
credit line on standard output and ends the program with return code 0.
]=])
set(MAN_KEYS [=[
.TP
.B Esc
Fade to black, print the credit line and exit.
]=])
set(MAN_EXAMPLES [=[
Open the intro in a window:
.PP
.RS
.B intro
.RE
.PP
Run it headless, save frame 160 and press Esc at frame 500; the credit line is printed when
the fade has ended:
.PP
.RS
.B intro \-\-headless \-\-keys 500:esc \-\-screenshot 160:band.png
.RE
.PP
Record the whole text once and the fade as an animated GIF:
.PP
.RS
.B intro \-\-headless \-\-keys 768:esc \-\-record intro.gif
.RE
.PP
Ten seconds as lossless video, and a window twice the size of the picture:
.PP
.RS
.B intro \-\-headless \-\-frames 701 \-\-record intro.webm
.br
.B intro \-\-scale 2
.RE
]=])
