/** A small application on top of OrvaneAB. */
module org.orvane.consumer {
    requires org.orvane.ab;
}
