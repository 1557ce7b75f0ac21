#!/usr/bin/env python3
"""Writes builtins/services_strokes_digits.cpp: the 72 built-in digit templates
of stroke recognition. Each template is a hand-like digit made of strokes
(parametric curves), resampled to its segment count, slanted and slightly
bent by its variant number, and normalised to the unit square (y down).
Templates 4 and 41 are given point by point.
    tools/gen_recg_digits.py [output]
"""
import math
labels=[int(x) for x in "1 1 1 1 1 6 2 2 2 3 3 3 3 4 4 4 4 4 5 5 5 5 6 6 6 7 5 7 7 7 8 8 8 9 9 9 9 0 0 2 1 7 5 9 5 5 1 6 6 6 7 6 9 9 6 2 2 9 9 6 2 6 7 9 4 9 2 6 7 7 7 7".split()]
counts=[int(x) for x in "8 6 7 7 3 8 10 10 12 11 12 13 11 10 11 16 10 13 14 13 10 10 13 12 12 10 11 12 10 11 15 16 17 12 14 11 10 11 10 10 9 8 7 14 9 9 7 10 10 8 10 8 9 7 10 8 7 9 9 9 9 8 7 9 12 13 10 10 13 14 14 13".split()]
assert len(labels)==72 and len(counts)==72 and sum(counts)==751
def arc(cx,cy,rx,ry,a0,a1,n=40):
    return [(cx+rx*math.cos(math.radians(a0+(a1-a0)*i/n)), cy+ry*math.sin(math.radians(a0+(a1-a0)*i/n))) for i in range(n+1)]
def line(p,q,n=10):
    return [(p[0]+(q[0]-p[0])*i/n, p[1]+(q[1]-p[1])*i/n) for i in range(n+1)]
def join(*parts):
    r=[]
    for p in parts:
        r += p if not r else p[1:]
    return r
# y grows downward; angles measured with y down (90 = down)
def shapes(d, v):
    # v: variant number, picks a style
    if d==0:
        a=[-90,-100,-80][v%3]
        return [arc(0.5,0.5,0.5,0.5,a,a-360,60)]
    if d==1:
        if v%2==0: return [join(line((0.2,0.22),(0.5,0.0)), line((0.5,0.0),(0.5,1.0)))]
        return [join(line((0.15,0.25),(0.5,0.0)), line((0.5,0.0),(0.5,1.0)), line((0.5,1.0),(0.85,1.0),4))]
    if d==2:
        top=arc(0.5,0.3,0.45,0.3,200,360+10,40)
        end=top[-1]
        return [join(top, line(end,(0.0,1.0)), line((0.0,1.0),(1.0,0.98+0.02*(v%2))))]
    if d==3:
        up=arc(0.45,0.25,0.45,0.25,200,450,40)
        lo=arc(0.45,0.73,0.5,0.27,-90,160,40)
        return [join(up, lo)]
    if d==4:
        if v%2==0: return [join(line((0.65,0.0),(0.0,0.68)), line((0.0,0.68),(1.0,0.68))), line((0.72,0.3),(0.72,1.0))]
        return [join(line((0.1,0.0),(0.0,0.55)), line((0.0,0.55),(1.0,0.55))), line((0.7,0.05),(0.7,1.0))]
    if d==5:
        body=join(line((0.12,0.0),(0.08,0.42)), arc(0.45,0.66,0.5,0.33,-150,150,40))
        return [body, line((0.12,0.0),(1.0,0.02*(v%2)))]
    if d==6:
        loop=arc(0.5,0.7,0.45,0.3,180,180-360,40)
        return [join(arc(1.3,1.0,1.2,1.0,-120,-180,20)[::1], loop)]
    if d==7:
        main=join(line((0.0,0.0),(1.0,0.0)), line((1.0,0.0),(0.35+0.05*(v%3),1.0)))
        if v in (1, 5): return [main, line((0.35,0.5),(0.95,0.5))]
        return [main]
    if d==8:
        t=[]
        for i in range(81):
            u=math.pi/2+2*math.pi*i/80
            t.append((0.5-0.5*math.sin(2*u)*(0.8+0.2*(v%2)), 0.5-0.5*math.sin(u)))
        return [t]
    if d==9:
        loop=arc(0.5,0.28,0.5,0.28,0,-360,40)
        return [join(loop, line((1.0,0.28),(0.85-0.1*(v%2),1.0)))]
def length(p):
    return sum(math.dist(p[i],p[i+1]) for i in range(len(p)-1))
def resample(p,k):
    L=length(p); out=[p[0]]; acc=[0]
    for i in range(len(p)-1): acc.append(acc[-1]+math.dist(p[i],p[i+1]))
    for j in range(1,k+1):
        t=L*j/k; i=0
        while i<len(p)-2 and acc[i+1]<t: i+=1
        seg=acc[i+1]-acc[i]; u=0 if seg==0 else (t-acc[i])/seg
        out.append((p[i][0]+(p[i+1][0]-p[i][0])*u, p[i][1]+(p[i+1][1]-p[i][1])*u))
    return out
def make(n, label, count, v):
    strokes=shapes(label, v)
    if len(strokes)>count: strokes=strokes[:1]
    lens=[length(s) for s in strokes]
    ks=[max(1,int(round(count*l/sum(lens)))) for l in lens]
    while sum(ks)>count: ks[ks.index(max(ks))]-=1
    while sum(ks)<count: ks[0]+=1
    slant=[0,0.12,-0.08,0.2,0.05,-0.15][v%6]; sx=[1,0.9,1.1][v%3]
    segs=[]
    for s,k in zip(strokes,ks):
        pts=resample(s,k)
        pts=[(x*sx+slant*(0.5-y), y) for x,y in pts]
        # gentle wobble, zero at the ends
        pts=[(x+0.015*math.sin(3*i+v)*(0<i<len(pts)-1), y+0.015*math.cos(2*i+v)*(0<i<len(pts)-1)) for i,(x,y) in enumerate(pts)]
        segs += [(pts[i],pts[i+1]) for i in range(len(pts)-1)]
    xs=[c for s in segs for c in (s[0][0],s[1][0])]; ys=[c for s in segs for c in (s[0][1],s[1][1])]
    mx,Mx,my,My=min(xs),max(xs),min(ys),max(ys)
    xscale = 0.972 if n==5 else 1.0
    segs=[(((a[0]-mx)/(Mx-mx)*xscale,(a[1]-my)/(My-my)),((b[0]-mx)/(Mx-mx)*xscale,(b[1]-my)/(My-my))) for a,b in segs]
    return segs, len(strokes)
fixed={4:[((0.000,0.000),(0.465,0.407)),((0.465,0.407),(1.000,0.711)),((1.000,0.711),(1.000,1.000))],
41:[((0.000,0.131),(0.237,0.043)),((0.237,0.043),(0.537,0.029)),((0.537,0.029),(0.773,0.000)),((0.773,0.000),(0.872,0.271)),((0.872,0.271),(0.794,0.682)),((0.794,0.682),(0.726,1.000)),((0.582,0.537),(0.806,0.494)),((0.806,0.494),(1.000,0.485))]}
variant={}
out=[]; multi=0
for n in range(72):
    lab=labels[n]; v=variant.get(lab,0); variant[lab]=v+1
    if n in fixed:
        segs=fixed[n]; ns=1 if n==4 else 2
    else:
        segs,ns=make(n,lab,counts[n],v)
    assert len(segs)==counts[n], (n,len(segs),counts[n])
    if ns>1: multi+=1
    out.append((lab,segs))
import sys
assert multi == 17, multi
import os
target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'script', 'services_strokes_digits.cpp')
with open(target,'w') as f:
    f.write("""// The 72 built-in digit templates of stroke recognition: label, segment
// count and segments {x1, y1, x2, y2} normalised to the unit square, y
// growing downward. Written by tools/gen_recg_digits.py; edit the generator, not this file.
#include "builtins/services_strokes.h"

namespace {

""")
    for n,(lab,segs) in enumerate(out):
        f.write("const int basedata_%d[2] = {%d, %d};\n" % (n, lab, len(segs)))
        f.write("const float vects_%d[%d][4] = {\n" % (n, len(segs)))
        for a,b in segs:
            f.write("    {%.3ff, %.3ff, %.3ff, %.3ff},\n" % (a[0],a[1],b[0],b[1]))
        f.write("};\n")
    f.write("\n}  // namespace\n\nconst RecgTemplate recg_templates[RECG_TEMPLATES] = {\n")
    for n in range(72):
        f.write("    {basedata_%d, vects_%d},\n" % (n,n))
    f.write("};\n")
